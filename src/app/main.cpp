// tavrel200: the desktop application that drives up to eight programmers.

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop.h"
#include "desktop_arguments.h"
#include "main_window.h"
#include "simulator_process.h"
#include "system_platform.h"

using namespace tavrel;

namespace {

std::vector<std::string> ArgumentsAfterName(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

// Help and version print and end the program; a refusal says why. Open goes on.
bool EndsBeforeWindow(const gui::DesktopArguments& parsed, int& exitCode) {
    switch (parsed.action) {
        case gui::DesktopArguments::Action::Help:
            std::fputs(gui::DesktopUsage().c_str(), stdout);
            exitCode = 0;
            return true;
        case gui::DesktopArguments::Action::Version:
            std::fputs(gui::DesktopVersion().c_str(), stdout);
            exitCode = 0;
            return true;
        case gui::DesktopArguments::Action::Refuse:
            std::fprintf(stderr, "tavrel200: %s\n", parsed.refusal.c_str());
            exitCode = 2;
            return true;
        case gui::DesktopArguments::Action::Open:
            break;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // --help and --version need no display: asked before Qt looks for one. Anything else
    // waits until Qt has taken its own options (-platform, ...) out of the arguments.
    int exitCode = 0;
    if (const gui::DesktopArguments early = gui::ParseDesktopArguments(ArgumentsAfterName(argc, argv));
        early.action == gui::DesktopArguments::Action::Help || early.action == gui::DesktopArguments::Action::Version) {
        EndsBeforeWindow(early, exitCode);
        return exitCode;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName("Tavrel200XXX");
    gui::DesktopArguments arguments = gui::ParseDesktopArguments(ArgumentsAfterName(argc, argv));
    if (EndsBeforeWindow(arguments, exitCode)) return exitCode;

    gui::SystemPlatform system;

    StartupContext startup;
    startup.programPath = QCoreApplication::applicationFilePath().toStdString();
    startup.arguments = arguments.projects;
    startup.workingDirectory = QDir::currentPath().toStdString();
    arguments.recordFiles.programPath = startup.programPath;

    // "--simulate N" runs against N simulated programmers instead of real ones.
    qtio::SimulatorProcess simulator;
    if (arguments.simulatedProgrammers > 0) {
        std::string error;
        if (!simulator.Start(arguments.simulatedProgrammers,
                             qtio::FindSimulator(QCoreApplication::applicationDirPath().toStdString()), error))
            std::fprintf(stderr, "tavrel200: %s\n", error.c_str());
    }

    gui::Desktop desktop(system.platform(), std::move(startup), std::move(arguments.recordFiles),
                         std::move(arguments.rowOrigin));
    system.setMainWindow(desktop.windowWidget());
    desktop.window().show();
    if (arguments.showStation) desktop.ShowStation();
    return QApplication::exec();
}
