// tavrel200: the desktop application that drives up to eight programmers.

#include <QApplication>
#include <QDir>
#include <array>

#include "desktop.h"
#include "link/device_port_lister.h"
#include "main_window.h"
#include "qt_platform.h"
#include "qt_serial_port.h"
#include "shell/date_time_format.h"

using namespace tavrel;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tavrel200XXX");

    QWidget* promptParent = nullptr;
    SystemClock clock;
    gui::QtPrompts prompts(promptParent);
    gui::DeviceRandom random;
    gui::QtBeep beep;
    DevicePortLister portLister;
    std::array<gui::QtSerialPort, kChannelCount> ports;
    Platform platform{clock, prompts, random, beep, portLister,
                      {&ports[0], &ports[1], &ports[2], &ports[3],
                       &ports[4], &ports[5], &ports[6], &ports[7]}};

    StartupContext startup;
    startup.programPath = QCoreApplication::applicationFilePath().toStdString();
    for (int i = 1; i < argc; ++i) startup.arguments.emplace_back(argv[i]);
    startup.workingDirectory = QDir::currentPath().toStdString();

    gui::Desktop desktop(platform, std::move(startup));
    promptParent = desktop.windowWidget();
    desktop.window().show();
    return QApplication::exec();
}
