#include "serial_line_setup.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace tavrel::qtio {

LineSetup SetUpProgrammerLine(int fd) {
    LineSetup setup;
    // A box may take DTR as a reset or mode line: the line settings keep both lines off.
    int lines = TIOCM_DTR | TIOCM_RTS;
    setup.modemLinesCleared = ::ioctl(fd, TIOCMBIC, &lines) == 0;
    // USB adapters hold received bytes up to their latency timer (16 ms on common ones);
    // drivers that have one shorten it to the least for a low-latency port.
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0) {
        serial.flags |= ASYNC_LOW_LATENCY;
        setup.lowLatency = ::ioctl(fd, TIOCSSERIAL, &serial) == 0;
    }
    return setup;
}

}  // namespace tavrel::qtio
