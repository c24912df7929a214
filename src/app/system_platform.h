#pragma once
// The platform of the real program: system clock, Qt boxes and dialogs over the main
// window, the device port list and one Qt serial port per channel. The program entry and
// the end-to-end tests build their desktops on it alike.

#include <QWidget>
#include <array>

#include "engine/device_port_lister.h"
#include "qt_modal_dialogs.h"
#include "qt_platform.h"
#include "qt_serial_port.h"
#include "text/date_time_format.h"

namespace tavrel::gui {

class SystemPlatform {
public:
    SystemPlatform() = default;
    SystemPlatform(const SystemPlatform&) = delete;
    SystemPlatform& operator=(const SystemPlatform&) = delete;

    Platform& platform() { return platform_; }
    // Boxes and dialogs open over this window; it exists only once the core does.
    void setMainWindow(QWidget* window) { mainWindow_ = window; }

private:
    QWidget* mainWindow_ = nullptr;
    SystemClock clock_;
    QtPrompts prompts_{mainWindow_};
    QtModalDialogs dialogs_{mainWindow_};
    DeviceRandom random_;
    QtBeep beep_;
    DevicePortLister portLister_;
    std::array<qtio::QtSerialPort, kChannelCount> ports_;
    Platform platform_{clock_, prompts_, random_, beep_, portLister_, dialogs_,
                       {&ports_[0], &ports_[1], &ports_[2], &ports_[3],
                        &ports_[4], &ports_[5], &ports_[6], &ports_[7]}};
};

}  // namespace tavrel::gui
