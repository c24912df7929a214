/*
 * Runs simulated programmers and the desktop for a test, handling Qt events in short slices while
 * the test waits for a condition. A timer watches for the active modal window and hands it to the
 * oldest queued step, which works on it while the call that opened it is still blocked. Queue a
 * step before the action that opens its window, since that action may not return until the window
 * closes. start() creates the desktop, so it has to come before any use of the window or the
 * panel.
 */
#include "desktop_driver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <cstdlib>

#include "main_window.h"
#include "shell/app.h"

namespace tavrel::e2e {
namespace {

// At 50 ms a tick, the limit below comes to 3000 / 50 = 60 ticks.
constexpr int kModalWatchMs = 50;
// An unexpected box is given this long before the test calls it a fault and closes it.
constexpr int kUnclaimedModalTicks = 3000 / kModalWatchMs;

// reject() ends a dialog's exec() with a cancelled result; any other modal widget only gets a
// close request.
void CloseModal(QWidget& modal) {
    if (auto* dialog = qobject_cast<QDialog*>(&modal)) dialog->reject();
    else modal.close();
}

std::string Describe(QWidget& modal) {
    std::string text = modal.objectName().toStdString() + " \"" + modal.windowTitle().toStdString() + "\"";
    if (auto* box = qobject_cast<QMessageBox*>(&modal)) text += ": " + box->text().toStdString();
    return text;
}

}  // namespace

std::string SimulatorPath() { return TAVREL_SIM_PATH; }

DesktopDriver::DesktopDriver(const std::filesystem::path& folder, std::vector<std::string> arguments)
    : folder_(folder), arguments_(std::move(arguments)), modalWatch_(std::make_unique<QTimer>()) {
    modalWatch_->setInterval(kModalWatchMs);
    // The lambda holds a raw this, so the timer must not outlive the driver.
    QObject::connect(modalWatch_.get(), &QTimer::timeout, [this] { serviceModal(); });
    modalWatch_->start();
}

DesktopDriver::~DesktopDriver() {
    // Null if start() was never called or the simulator did not start.
    if (desktop_) {
        window().close();
        desktop_.reset();
    }
    // The timer goes last, so a box that opens during close() above can still be served from its
    // own event loop.
    modalWatch_.reset();
}

bool DesktopDriver::start(int count, const std::vector<std::string>& simulatorOptions, int expectFound) {
    std::string error;
    if (!simulator_.Start(count, SimulatorPath(), error, simulatorOptions)) {
        ADD_FAILURE() << error;
        return false;
    }
    StartupContext startup{(folder_ / "tavrel200").string(), arguments_, folder_.string()};
    desktop_ = std::make_unique<gui::Desktop>(system_.platform(), std::move(startup));
    system_.setMainWindow(desktop_->windowWidget());
    desktop_->window().show();
    // A negative expectFound, the default, means all of them: start(4) waits for 4.
    const int found = expectFound < 0 ? count : expectFound;
    // The match is exact, so ending up with one box too many also runs into the 20 s limit.
    const bool up = waitFor([&] { return app().startupDone && app().state.programmersFound == found; }, 20000);
    EXPECT_TRUE(up) << "programmers found: " << int(app().state.programmersFound) << " of " << found;
    settle();
    return up;
}

// The clock is read only between slices, so a modal loop entered from processEvents can overrun
// the limit. done() is asked again at the end, which lets a condition met in the last slice count.
bool DesktopDriver::waitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

bool DesktopDriver::pressKeys(const QStringList& keys) {
    QProcess xdotool;
    xdotool.setProcessChannelMode(QProcess::ForwardedChannels);
    xdotool.start("xdotool", QStringList{"key", "--delay", "30"} + keys);
    if (!xdotool.waitForStarted(5000)) {
        ADD_FAILURE() << "xdotool did not start (Debian package xdotool): " << xdotool.errorString().toStdString();
        return false;
    }
    // The application that gets the keys lives in this process, so its events must be handled
    // while xdotool runs; a blocking wait would hold them up.
    waitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 10000);
    const bool sent = xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
    EXPECT_TRUE(sent) << "xdotool key " << keys.join(' ').toStdString();
    // The X server has the keys now; let them arrive.
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    return sent;
}

void DesktopDriver::whenModal(std::function<void(QWidget&)> step) { steps_.push_back(std::move(step)); }

// Runs the next step on a modal window once it is on screen and has the keyboard. Runs from a
// timer, so inside the modal window's own event loop.
void DesktopDriver::serviceModal() {
    QWidget* modal = QApplication::activeModalWidget();
    // While a step runs this does nothing, so no second step starts inside the first.
    if (stepRunning_ || !modal || !modal->isVisible()) {
        unclaimed_ = nullptr;
        return;
    }
    // unclaimed_ is only compared, never dereferenced, so it may outlast its window. A different
    // window starts counting from zero.
    if (modal != unclaimed_) {
        unclaimed_ = modal;
        unclaimedTicks_ = 0;
    }
    ++unclaimedTicks_;
    if (!steps_.empty()) {
        // Keys for it go through the X server, so wait until it has the keyboard.
        if (!modal->isActiveWindow() && unclaimedTicks_ < kUnclaimedModalTicks) return;
        // Without the keyboard this is reached only on tick 60; the step then still runs, so the
        // queue moves on.
        EXPECT_TRUE(modal->isActiveWindow()) << Describe(*modal) << " never got the keyboard";
        // The step leaves the queue before it runs, which is why modalStepsDone() checks
        // stepRunning_ as well as the queue.
        auto step = std::move(steps_.front());
        steps_.pop_front();
        // The step may close and delete the window; the guard then turns null.
        QPointer<QWidget> guard(modal);
        stepRunning_ = true;
        step(*modal);
        stepRunning_ = false;
        if (guard && guard->isVisible() && guard == QApplication::activeModalWidget()) {
            ADD_FAILURE() << Describe(*guard) << " was left open";
            CloseModal(*guard);
        }
        unclaimed_ = nullptr;
        return;
    }
    // With no step queued, tick 61 records the failure and closes the window, so the call that
    // opened it can return.
    if (unclaimedTicks_ > kUnclaimedModalTicks) {
        ADD_FAILURE() << "unexpected modal window " << Describe(*modal);
        unclaimed_ = nullptr;
        CloseModal(*modal);
    }
}

int DesktopDriver::linesWith(const std::string& text) const {
    int count = 0;
    // Adds 0 or 1 per line, however often the text occurs in it.
    for (std::string_view line : desktop_->app().panel.lines()) count += line.find(text) != std::string_view::npos;
    return count;
}

std::string DesktopDriver::panelText() const {
    std::string text = "message panel:\n";
    for (std::string_view line : desktop_->app().panel.lines()) (text += line) += '\n';
    return text;
}

void DesktopDriver::settle() { QApplication::processEvents(QEventLoop::AllEvents, 50); }

void DesktopDriver::failMissing(const char* name) {
    ADD_FAILURE() << "the main window has no " << name;
    // find() returns a reference and has none to give, so the whole test process ends here.
    std::abort();
}

}  // namespace tavrel::e2e
