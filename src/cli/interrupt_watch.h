#pragma once
// How a run answers SIGINT, SIGTERM and SIGHUP, as line tools do: the first is noted for
// the event loop, which starts nothing new, lets the running steps end, writes their rows
// and the summary and closes the ports; a second ends the program at once. SIGPIPE is
// ignored: a closed standard output must not stop the programmers in the middle of a step.

#include <QElapsedTimer>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace tavrel::cli {

class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    int signal() const;  // the first signal received, 0 while none
    // Called once, from the event loop, when the first signal has arrived.
    std::function<void()> onFirstSignal;
    // Whether a signal came at least this long ago.
    bool graceOver(int milliseconds) const;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    QElapsedTimer since_;
};

}  // namespace tavrel::cli
