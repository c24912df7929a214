/*
 * Times how fast the host answers a reply by standing between the host and its real serial port.
 * MeasuredPort is the port to the host and the listener to the real port: arriving data stamps the
 * TurnaroundLog, then runs the host's handler, and a write made inside that handler adds a sample.
 * Writes made at other times count as bytes but are not timed. Ports may share one log, but it
 * holds a single arrival time, so their handlers must not overlap.
 */
#pragma once
// The host's turnaround: from a reply's bytes reaching the host to the next command
// written in answer, measured around the host's data handler.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

namespace tavrel::bench {

class TurnaroundLog {
public:
    void replyArriving() {
        arrivedAt_ = Clock::now();
        inHandler_ = true;
    }
    void replyHandled() { inHandler_ = false; }
    void commandWritten() {
        // Each write in one handler is measured from the same arrival, so a second command's
        // sample includes the time spent sending the first.
        if (inHandler_) samplesUs_.push_back(std::chrono::duration<double, std::micro>(Clock::now() - arrivedAt_).count());
    }
    void clear() { samplesUs_.clear(); }
    std::size_t size() const { return samplesUs_.size(); }
    double percentileUs(double percent) {
        if (samplesUs_.empty()) return 0;
        std::sort(samplesUs_.begin(), samplesUs_.end());
        // Rounds to the nearest rank: with 11 samples, 50 gives 5.5, cut to index 5, and 99 gives
        // 10.4, cut to index 10.
        const auto at = static_cast<std::size_t>(percent / 100.0 * static_cast<double>(samplesUs_.size() - 1) + 0.5);
        return samplesUs_[std::min(at, samplesUs_.size() - 1)];
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point arrivedAt_{};
    bool inHandler_ = false;
    std::vector<double> samplesUs_;
};

// A port in front of the host's real one: counts the bytes each way and times the
// host's answers into a TurnaroundLog.
class MeasuredPort final : public SerialPort, private SerialPortListener {
public:
    MeasuredPort(SerialPort& port, TurnaroundLog& log) : port_(port), log_(log) {}
    bool open(const std::string& name) override { return port_.open(name); }
    void close() override { port_.close(); }
    bool isOpen() const override { return port_.isOpen(); }
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        // Sampled before forwarding, so the real port's own write time stays out of this command's
        // figure.
        log_.commandWritten();
        written += count;
        return port_.write(bytes, count);
    }
    std::string lastError() const override { return port_.lastError(); }
    bool timedByWire() const override { return port_.timedByWire(); }
    void setListener(SerialPortListener* listener) override {
        listener_ = listener;
        // Passing null through when the host detaches also stops the real port from calling this
        // object.
        port_.setListener(listener ? this : nullptr);
    }
    std::uint64_t written = 0, read = 0;

private:
    void onPortData(const std::uint8_t* bytes, std::size_t count) override {
        read += count;
        log_.replyArriving();
        if (listener_) listener_->onPortData(bytes, count);
        log_.replyHandled();
    }
    void onPortError(int mask) override {
        if (listener_) listener_->onPortError(mask);
    }
    void onPortHangup() override {
        if (listener_) listener_->onPortHangup();
    }

    SerialPort& port_;
    TurnaroundLog& log_;
    SerialPortListener* listener_ = nullptr;
};

}  // namespace tavrel::bench
