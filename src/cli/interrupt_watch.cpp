#include "interrupt_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>
#include <iterator>

namespace tavrel::cli {
namespace {

// A signal handler can reach nothing but these: the first signal, and the pipe that
// wakes the event loop for it.
volatile std::sig_atomic_t firstSignal = 0;
int wakePipe[2] = {-1, -1};

constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[std::size(kWatched)];  // put back when the run ends

void OnSignal(int signal) {
    if (firstSignal != 0) {
        // Asked twice: go now, as the signal itself would.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    firstSignal = signal;
    const char byte = 1;
    const ssize_t written = ::write(wakePipe[1], &byte, 1);
    static_cast<void>(written);
}

}  // namespace

InterruptWatch::InterruptWatch() {
    firstSignal = 0;
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        notifier_ = std::make_unique<QSocketNotifier>(wakePipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            char drained[16];
            while (::read(wakePipe[0], drained, sizeof drained) > 0) {
            }
            if (since_.isValid()) return;
            since_.start();
            if (onFirstSignal) onFirstSignal();
        });
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A signal ignored when the run started (nohup, a background job) stays ignored.
    for (std::size_t i = 0; i < std::size(kWatched); ++i) {
        if (sigaction(kWatched[i], nullptr, &previous[i]) == 0 && previous[i].sa_handler == SIG_IGN) continue;
        sigaction(kWatched[i], &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

InterruptWatch::~InterruptWatch() {
    for (std::size_t i = 0; i < std::size(kWatched); ++i) sigaction(kWatched[i], &previous[i], nullptr);
    notifier_.reset();
    for (int& fd : wakePipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

int InterruptWatch::signal() const { return firstSignal; }

bool InterruptWatch::graceOver(int milliseconds) const {
    return firstSignal != 0 && since_.isValid() && since_.elapsed() >= milliseconds;
}

}  // namespace tavrel::cli
