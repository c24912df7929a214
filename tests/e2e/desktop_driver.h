#pragma once
// The desktop application on a real X server, put together as the program entry does it,
// with simulated programmers on pseudo-terminals, and driven as an operator drives it:
// keys go through the X server (xdotool), modal dialogs are worked on as they come up.

#include <QWidget>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop.h"
#include "simulator_process.h"
#include "system_platform.h"

class QTimer;

namespace tavrel::e2e {

class DesktopDriver {
public:
    // `folder` serves as program folder and working directory (logs, GenLogX.cfg, the
    // firmware file); `arguments` are the program's command-line arguments.
    DesktopDriver(const std::filesystem::path& folder, std::vector<std::string> arguments);
    ~DesktopDriver();

    // Starts `count` simulated boxes (simulatorOptions passed on), shows the main window
    // and waits for the start-up search to identify `expectFound` of them.
    bool start(int count, const std::vector<std::string>& simulatorOptions = {}, int expectFound = -1);

    App& app() { return desktop_->app(); }
    gui::Desktop& desktop() { return *desktop_; }
    QWidget& window() { return *desktop_->windowWidget(); }
    template <class T>
    T& find(const char* name) {
        T* found = window().findChild<T*>(name);
        if (!found) failMissing(name);
        return *found;
    }

    // Handles events until done() holds or the time is up; returns done().
    static bool waitFor(const std::function<bool()>& done, int milliseconds);
    // Key presses through the X server to the window that has the keyboard, e.g. "F5",
    // "ctrl+F2", "Return"; true when xdotool ran. Events are handled meanwhile, so a key
    // that opens a modal dialog returns once the dialog has been dealt with.
    static bool pressKeys(const QStringList& keys);
    // The next modal window that comes up gets this step. A modal window that no step
    // claims within a few seconds fails the test with its text and is closed.
    void whenModal(std::function<void(QWidget&)> step);
    bool modalStepsDone() const { return steps_.empty() && !stepRunning_; }

    // Lines of the message panel that contain `text`.
    int linesWith(const std::string& text) const;
    // The whole panel, for failure messages.
    std::string panelText() const;
    void settle();

private:
    void serviceModal();
    [[noreturn]] static void failMissing(const char* name);

    std::filesystem::path folder_;
    std::vector<std::string> arguments_;
    qtio::SimulatorProcess simulator_;
    gui::SystemPlatform system_;
    std::unique_ptr<gui::Desktop> desktop_;
    std::unique_ptr<QTimer> modalWatch_;
    std::deque<std::function<void(QWidget&)>> steps_;
    bool stepRunning_ = false;
    QWidget* unclaimed_ = nullptr;
    int unclaimedTicks_ = 0;
};

// The simulator beside this build.
std::string SimulatorPath();

}  // namespace tavrel::e2e
