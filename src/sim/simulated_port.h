#pragma once
// The in-process line between the host core and simulated boxes: a tavrel::SerialPort
// whose far end is a SimulatedProgrammer. Nothing moves by itself; the test calls
// pump() (or advance()) and the box's due output reaches the listener right there, on
// the caller's thread, as the serial component would deliver it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform.h"
#include "simulated_programmer.h"

namespace tavrel::sim {

class SimulatedPort final : public tavrel::SerialPort {
public:
    // The codes the Qt serial port gives a failed write and an unknown error.
    static constexpr int kSimulatedWriteError = 7;
    static constexpr int kSimulatedLineError = 11;

    // Serves exactly one port name; opening any other name fails.
    SimulatedPort(SimulatedProgrammer& programmer, std::string servedName);

    bool open(const std::string& portName) override;
    void close() override;
    bool isOpen() const override { return open_; }
    bool write(const std::uint8_t* bytes, std::size_t count) override;
    std::string lastError() const override { return lastError_; }
    void setListener(tavrel::SerialPortListener* listener) override { listener_ = listener; }
    // In-process, bytes take no time; a box with device time per command (blockMs) at least
    // as long as the wire would take can stand for a line timed by its wire.
    bool timedByWire() const override { return timedByWire_; }
    void setTimedByWire(bool timed) { timedByWire_ = timed; }

    // Delivers everything the box has made due, one data event per piece, including
    // replies to commands the listener writes while handling an event. A dropped line
    // raises one hang-up event. Returns the number of data events.
    std::size_t pump();
    // Moves the box's clock on, then pumps.
    std::size_t advance(std::uint64_t milliseconds);

    const std::string& servedName() const { return servedName_; }
    SimulatedProgrammer& programmer() { return programmer_; }

private:
    SimulatedProgrammer& programmer_;
    std::string servedName_;
    tavrel::SerialPortListener* listener_ = nullptr;
    bool open_ = false;
    bool hangupReported_ = false;
    bool timedByWire_ = false;
    std::string lastError_;
};

// A row of boxes with their ports, named like the pty server's links, and a port
// lister that shows the boxes still on the line.
class SimulatedBench final : public tavrel::PortLister {
public:
    explicit SimulatedBench(std::vector<ProgrammerConfig> boxes, const std::string& namePrefix = "/dev/ttyVCP");

    std::size_t size() const { return boxes_.size(); }
    SimulatedProgrammer& programmer(std::size_t box) { return *boxes_[box].programmer; }
    SimulatedPort& port(std::size_t box) { return *boxes_[box].port; }

    std::vector<std::string> listPorts() override;
    std::size_t pump();
    std::size_t advance(std::uint64_t milliseconds);
    // The boxes' time in milliseconds: the latest of their clocks.
    std::uint64_t now() const;

private:
    struct Box {
        std::unique_ptr<SimulatedProgrammer> programmer;
        std::unique_ptr<SimulatedPort> port;
    };
    std::vector<Box> boxes_;
};

}  // namespace tavrel::sim
