/*
 * Runs tavrel200-sim as a child process and makes its pseudo-terminals the ports this program
 * finds. Start launches it with a temporary link folder, reads its output until it reports ready,
 * and only then sets TAVREL200_PORTS. The destructor stops the child before that folder is
 * deleted, and FindSimulator supplies a path that Start can take.
 */
#include "simulator_process.h"

#include <sys/prctl.h>

#include <QFileInfo>
#include <csignal>
#include <cstdlib>

namespace tavrel::qtio {

SimulatorProcess::~SimulatorProcess() {
    // SIGTERM first, so the simulator can leave its loop and remove its links; kill follows if two
    // seconds were not enough.
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(2000)) process_->kill();
    }
}

bool SimulatorProcess::Start(int count, const std::string& simulatorPath, std::string& error,
                             const std::vector<std::string>& extraArguments) {
    if (!links_.isValid()) {
        error = "no temporary folder for the simulator's links";
        return false;
    }
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The boxes go when the program goes, however it ends.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QStringList arguments{"--count", QString::number(count), "--link-dir", links_.path()};
    for (const std::string& argument : extraArguments) arguments << QString::fromStdString(argument);
    process_->start(QString::fromStdString(simulatorPath), arguments);
    if (!process_->waitForStarted(5000)) {
        error = "cannot start " + simulatorPath + ": " + process_->errorString().toStdString();
        return false;
    }
    // It prints one line per box, then "ready" once every link is in place.
    while (process_->waitForReadyRead(5000)) {
        // One wake-up may bring several lines or part of one; a partial line stays buffered until
        // its end arrives.
        while (process_->canReadLine())
            if (process_->readLine().trimmed() == "ready") {
                const std::string pattern = links_.path().toStdString() + "/ttyVCP*";
                ::setenv("TAVREL200_PORTS", pattern.c_str(), 1);
                return true;
            }
    }
    error = simulatorPath + " did not come up";
    return false;
}

std::string FindSimulator(const std::string& programDirectory) {
    // From /opt/x/bin this tries /opt/x/sim/tavrel200-sim first, then the copy in /opt/x/bin
    // itself.
    for (const char* relative : {"/../sim/tavrel200-sim", "/tavrel200-sim"}) {
        const QFileInfo candidate(QString::fromStdString(programDirectory + relative));
        if (candidate.isExecutable()) return candidate.canonicalFilePath().toStdString();
    }
    return "tavrel200-sim";  // from PATH
}

}  // namespace tavrel::qtio
