/*
 * Carries bytes between a port listener and simulated boxes without a thread of its own: the
 * listener is called from inside write and pump, on the caller's thread. A write goes into the
 * programmer at once, while the answers stay queued there until a pump takes what the box's clock
 * has made due. The bench owns pairs of programmer and port and runs its calls over them in box
 * order.
 */
#include "simulated_port.h"

#include <algorithm>

namespace tavrel::sim {

SimulatedPort::SimulatedPort(SimulatedProgrammer& programmer, std::string servedName)
    : programmer_(programmer), servedName_(std::move(servedName)) {}

bool SimulatedPort::open(const std::string& portName) {
    if (open_) {
        lastError_ = "Port already open: " + portName;
        return false;
    }
    // A box whose line has dropped gives the same error as a wrong name, like a device node that
    // is gone.
    if (portName != servedName_ || programmer_.hungUp()) {
        lastError_ = "No such file or directory: " + portName;
        return false;
    }
    // Whatever the box sent while nobody listened is gone.
    programmer_.takeDue();
    open_ = true;
    lastError_.clear();
    return true;
}

void SimulatedPort::close() { open_ = false; }

bool SimulatedPort::write(const std::uint8_t* bytes, std::size_t count) {
    if (!open_ || count == 0 || programmer_.hungUp()) return false;
    // As the serial component reports a failed hand-over to the driver: at once, inside
    // the write, and nothing reaches the box.
    if (programmer_.drawWriteError()) {
        lastError_ = "Write error (simulated)";
        if (listener_ != nullptr) listener_->onPortError(kSimulatedWriteError);
        return false;
    }
    programmer_.receive(bytes, count);
    return true;
}

std::size_t SimulatedPort::pump() {
    std::size_t events = 0;
    // A listener may write from inside its data event, and with no delay set the answer is due at
    // once. So the loop goes round until a pass finds nothing more.
    for (;;) {
        for (std::uint32_t n = programmer_.takeLineErrors(); n > 0 && open_; --n) {
            lastError_ = "Unknown error (simulated)";
            if (listener_ != nullptr) listener_->onPortError(kSimulatedLineError);
        }
        auto pieces = programmer_.takeDue();
        if (pieces.empty()) break;
        for (const auto& piece : pieces) {
            // The listener may close the port while handling an event; the rest is lost.
            if (!open_ || listener_ == nullptr) continue;
            listener_->onPortData(piece.data(), piece.size());
            ++events;
        }
    }
    if (programmer_.hungUp() && open_ && !hangupReported_) {
        hangupReported_ = true;
        if (listener_ != nullptr) listener_->onPortHangup();
    }
    return events;
}

std::size_t SimulatedPort::advance(std::uint64_t milliseconds) {
    programmer_.advance(milliseconds);
    return pump();
}

SimulatedBench::SimulatedBench(std::vector<ProgrammerConfig> boxes, const std::string& namePrefix) {
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        Box box;
        // The port keeps a reference to its programmer. Holding both by pointer keeps that
        // reference good when boxes_ grows and moves its elements.
        box.programmer = std::make_unique<SimulatedProgrammer>(std::move(boxes[i]));
        box.port = std::make_unique<SimulatedPort>(*box.programmer, namePrefix + std::to_string(i));
        boxes_.push_back(std::move(box));
    }
}

std::vector<std::string> SimulatedBench::listPorts() {
    std::vector<std::string> names;
    for (const Box& box : boxes_)
        if (!box.programmer->hungUp()) names.push_back(box.port->servedName());
    return names;
}

std::size_t SimulatedBench::pump() {
    std::size_t events = 0;
    for (Box& box : boxes_) events += box.port->pump();
    return events;
}

std::uint64_t SimulatedBench::now() const {
    std::uint64_t latest = 0;
    for (const Box& box : boxes_) latest = std::max(latest, box.programmer->now());
    return latest;
}

std::size_t SimulatedBench::advance(std::uint64_t milliseconds) {
    std::size_t events = 0;
    // Box 0 is moved on and pumped before box 1's clock moves, so a listener can see the clocks
    // apart.
    for (Box& box : boxes_) events += box.port->advance(milliseconds);
    return events;
}

}  // namespace tavrel::sim
