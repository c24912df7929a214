#include "event_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace tavrel::qtio {

bool RunEventsUntil(const std::function<bool()>& done, int milliseconds) {
    constexpr int kLookAgainMs = 50;
    QElapsedTimer elapsed;
    elapsed.start();
    // processEvents with a time limit returns at once when nothing is pending, which
    // spins a core for as long as the wait lasts; waiting for an event does not, and
    // this timer is the event that brings the deadline round.
    QTimer lookAgain;
    lookAgain.start(kLookAgainMs);
    while (!done() && elapsed.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

}  // namespace tavrel::qtio
