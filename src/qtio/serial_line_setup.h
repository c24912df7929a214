#pragma once
// What a programmer's line needs beyond its speed and framing, asked of the driver
// directly: the modem lines off and the adapter's low-latency mode on. A device that has
// neither (a pseudo-terminal) answers with an error, which is no fault of the line.

namespace tavrel::qtio {

struct LineSetup {
    bool modemLinesCleared = false;  // DTR and RTS dropped
    bool lowLatency = false;         // the driver took the low-latency request
};

// On an open serial device's file descriptor.
LineSetup SetUpProgrammerLine(int fd);

}  // namespace tavrel::qtio
