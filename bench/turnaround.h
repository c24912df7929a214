#pragma once
// The host's turnaround: from a reply's bytes reaching the host to the next command
// written in answer, measured around the host's data handler.

#include <algorithm>
#include <chrono>
#include <vector>

namespace tavrel::bench {

class TurnaroundLog {
public:
    void replyArriving() {
        arrivedAt_ = Clock::now();
        inHandler_ = true;
    }
    void replyHandled() { inHandler_ = false; }
    void commandWritten() {
        if (inHandler_) samplesUs_.push_back(std::chrono::duration<double, std::micro>(Clock::now() - arrivedAt_).count());
    }
    void clear() { samplesUs_.clear(); }
    std::size_t size() const { return samplesUs_.size(); }
    double percentileUs(double percent) {
        if (samplesUs_.empty()) return 0;
        std::sort(samplesUs_.begin(), samplesUs_.end());
        const auto at = static_cast<std::size_t>(percent / 100.0 * static_cast<double>(samplesUs_.size() - 1) + 0.5);
        return samplesUs_[std::min(at, samplesUs_.size() - 1)];
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point arrivedAt_{};
    bool inHandler_ = false;
    std::vector<double> samplesUs_;
};

}  // namespace tavrel::bench
