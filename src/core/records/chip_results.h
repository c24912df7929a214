#pragma once
// Fills a record row from the core's observers: what a step or a programmer's own report
// says about the chip, the loaded file and part, the time since the channel's last row,
// and the serial number the chip holds.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform.h"
#include "records/production_record.h"

namespace tavrel {

class App;

class ChipResults {
public:
    // Elapsed times and the serial number are counted from here, for this app's chips.
    void Start(const App& app);
    // A command starts: the chips it starts count their time from now, not from the
    // channel's last row (the operator's pause between runs is no chip's time).
    void CommandStarted();
    // The row of a step that just ended on the channel (called from App::onStepEnded).
    ChipResult StepEnded(int ch, const std::string& operation);
    // The row of a chip a programmer finished by itself (App::onChipCompleted).
    ChipResult ChipCompleted(int ch, std::uint8_t status, const std::string& text);
    // The part of a row every chip has: time, channel, port, part, file and checksums.
    ChipResult Base(int ch, const std::string& operation);

private:
    const App* app_ = nullptr;
    std::array<std::chrono::steady_clock::time_point, kChannelCount> since_{};
};

}  // namespace tavrel
