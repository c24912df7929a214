// tavrel200: the desktop application that drives up to eight programmers.

#include <QApplication>
#include <QDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "desktop.h"
#include "records/database_target.h"
#include "main_window.h"
#include "records/production_record.h"
#include "records/row_origin.h"
#include "simulator_process.h"
#include "system_platform.h"

using namespace tavrel;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tavrel200XXX");

    gui::SystemPlatform system;

    StartupContext startup;
    startup.programPath = QCoreApplication::applicationFilePath().toStdString();
    // "--simulate N" runs against N simulated programmers instead of real ones.
    qtio::SimulatorProcess simulator;
    bool showStation = false;
    StationRecordFiles recordFiles;
    StationRowOrigin rowOrigin;
    recordFiles.programPath = startup.programPath;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // "--station-view" opens the station view beside the main window.
        if (argument == "--station-view") {
            showStation = true;
            continue;
        }
        // "--station NAME", "--operator NAME" and "--lot TEXT" name every row of the session,
        // as for tavrel200-cli run.
        if (argument == "--station" || argument == "--operator" || argument == "--lot") {
            const bool named = i + 1 < argc && (argument != "--station" || argv[i + 1][0] != '\0');
            if (!named) {
                std::fprintf(stderr, "tavrel200: %s needs a %s%s\n", argument.c_str(),
                             argument == "--lot" ? "text" : "name",
                             argument == "--station" ? " (the station view opens with --station-view)" : "");
                return 2;
            }
            const std::string text = argv[++i];
            if (const std::string problem = OriginTextProblem(text); !problem.empty()) {
                std::fprintf(stderr, "tavrel200: %s \"%s\" %s\n", argument.c_str(), ValidUtf8(text).c_str(), problem.c_str());
                return 2;
            }
            (argument == "--station" ? rowOrigin.station : argument == "--operator" ? rowOrigin.operatorName : rowOrigin.lot) =
                text;
            continue;
        }
        // "--record FILE.csv" and "--serial-state FILE" do what they do for tavrel200-cli run;
        // the record file takes the place of the one set in the File menu for this session.
        if (argument == "--record" || argument == "--serial-state") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                std::fprintf(stderr, "tavrel200: %s needs a file name\n", argument.c_str());
                return 2;
            }
            (argument == "--record" ? recordFiles.record : recordFiles.serialState) = argv[++i];
            continue;
        }
        // "--serial-pool NAME": the serial numbers from the pool in the chips' database, in
        // place of SerialPool=.
        if (argument == "--serial-pool") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                std::fprintf(stderr, "tavrel200: --serial-pool needs a pool's name\n");
                return 2;
            }
            recordFiles.serialPool = argv[++i];
            continue;
        }
        // "--db URL|none": the chips' database, as for tavrel200-cli run, in place of Database=.
        if (argument == "--db") {
            std::string error;
            if (i + 1 >= argc || !ParseDatabaseTarget(argv[i + 1], error)) {
                std::fprintf(stderr, "tavrel200: --db: %s\n", i + 1 >= argc ? "needs a database" : error.c_str());
                return 2;
            }
            recordFiles.database = argv[++i];
            continue;
        }
        if (argument == "--simulate" && i + 1 < argc) {
            std::string error;
            const int count = std::max(1, std::min(8, std::atoi(argv[++i])));
            if (!simulator.Start(count, qtio::FindSimulator(QCoreApplication::applicationDirPath().toStdString()), error))
                std::fprintf(stderr, "tavrel200: %s\n", error.c_str());
            continue;
        }
        startup.arguments.push_back(argument);
    }
    if (!recordFiles.serialPool.empty() && !recordFiles.serialState.empty()) {
        std::fprintf(stderr, "tavrel200: --serial-pool and --serial-state: give one keeper of the line's numbers\n");
        return 2;
    }
    startup.workingDirectory = QDir::currentPath().toStdString();

    gui::Desktop desktop(system.platform(), std::move(startup), std::move(recordFiles), std::move(rowOrigin));
    system.setMainWindow(desktop.windowWidget());
    desktop.window().show();
    if (showStation) desktop.ShowStation();
    return QApplication::exec();
}
