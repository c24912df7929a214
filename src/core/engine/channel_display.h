#pragma once
// What each channel's bar says beside its fill, from the same events that move it: the
// step and the command's percent while it runs, PASS or FAIL with the reason when it ends,
// and why a channel takes no part. The main window and the station view both draw it.

#include <cstdint>
#include <string>

#include "engine/chip_outcome.h"

namespace tavrel {

class Station;

// A step begins; continuing tells that it follows the previous step of the same command.
void ShowStepStarted(Station& station, int channel, bool continuing);
// A chip's verdict, with the reason when it did not pass: a step's last message, or what
// the status of a box's own report means.
void ShowOutcome(Station& station, const ChipOutcome& outcome);
// A command for all channels starts without this channel: emptied, with the reason.
void ShowNotTakingPart(Station& station, int channel);
// A command that runs on the first channel only has started there: the others are
// emptied, with the reason.
void ShowOnlyFirstChannelTakesPart(Station& station);
// A programmer working by itself reports a step.
void ShowProgressStep(Station& station, int channel, std::uint8_t step, const std::string& message);

// The shift's pieces: the host's automatic sequences, and the programmers' own OK/NG.
// An abandoned piece got no verdict: it is neither passed nor failed and leaves the yield.
struct ShiftCounts {
    std::uint32_t passed = 0;
    std::uint32_t failed = 0;
    std::uint32_t abandoned = 0;
    int yieldPermille = -1;  // passed of all host verdicts, in 1/1000; -1 before the first
    std::string yield;       // as shown: "97.5%", or "—" before the first verdict
    std::uint32_t ok = 0;
    std::uint32_t ng = 0;
};
ShiftCounts CountShift(const Station& station);

}  // namespace tavrel
