// tavrel200: the desktop application that drives up to eight programmers.

#include <QApplication>
#include <QDir>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "desktop.h"
#include "link/device_port_lister.h"
#include "main_window.h"
#include "qt_modal_dialogs.h"
#include "qt_platform.h"
#include "qt_serial_port.h"
#include "simulator_process.h"
#include "shell/date_time_format.h"

using namespace tavrel;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tavrel200XXX");

    // Boxes and dialogs open over the main window, which exists only once the core does.
    QWidget* mainWindow = nullptr;
    SystemClock clock;
    gui::QtPrompts prompts(mainWindow);
    gui::QtModalDialogs dialogs(mainWindow);
    gui::DeviceRandom random;
    gui::QtBeep beep;
    DevicePortLister portLister;
    std::array<qtio::QtSerialPort, kChannelCount> ports;
    Platform platform{clock, prompts, random, beep, portLister, dialogs,
                      {&ports[0], &ports[1], &ports[2], &ports[3],
                       &ports[4], &ports[5], &ports[6], &ports[7]}};

    StartupContext startup;
    startup.programPath = QCoreApplication::applicationFilePath().toStdString();
    // "--simulate N" runs against N simulated programmers instead of real ones.
    qtio::SimulatorProcess simulator;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--simulate" && i + 1 < argc) {
            std::string error;
            const int count = std::max(1, std::min(8, std::atoi(argv[++i])));
            if (!simulator.Start(count, qtio::FindSimulator(QCoreApplication::applicationDirPath().toStdString()), error))
                std::fprintf(stderr, "tavrel200: %s\n", error.c_str());
            continue;
        }
        startup.arguments.push_back(argument);
    }
    startup.workingDirectory = QDir::currentPath().toStdString();

    gui::Desktop desktop(platform, std::move(startup));
    mainWindow = desktop.windowWidget();
    desktop.window().show();
    return QApplication::exec();
}
