#pragma once
// How a chip's work ended, as one value: told once per step end or per chip a box finished
// by itself, after the step's last panel line. Whatever counts, draws or records a chip
// reads this value; the verdict in it is decided here and nowhere else.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/chip_uid.h"
#include "engine/operation.h"
#include "engine/receive_path.h"

namespace tavrel {

class Station;
struct ProgrammerChannel;

enum class ChipVerdict : std::uint8_t {
    Passed,
    Failed,
    TimedOut,        // no answer in time: the chip's state is unknown, it did not pass
    Abandoned,       // the host gave the step up (a new search, the off-line start): no verdict
    ProgrammerGone,  // the port hung up mid-step: what the box did after is unheard, no verdict
};

struct ChipOutcome {
    int channel = 0;  // 0-based
    std::string port;
    // The command's operation; Standalone for a chip a box finished by itself, None for a
    // step no command started (an upgrade a box asked for at a search).
    Operation operation = Operation::None;
    ChipVerdict verdict = ChipVerdict::Failed;
    // What the programmer reported; none for a time-out, a step given up or whose box went
    // away, a reply out of step, or an automatic sequence asked to stop.
    std::optional<std::uint8_t> status;
    std::string text;  // the step's last message, the verdict's line when it has one
    // The number the chip holds: the one the host wrote into it in this command, or the one
    // a verify read back.
    std::optional<std::uint32_t> serialNumber;
    // The number is the host's inference (a box's own chip, counted in the box's range),
    // not one the host wrote or read.
    bool serialInferred = false;
    // The chip's UID, when this command read it and the read passed: the automatic
    // sequence's (with the UID read on) or the chip ID read's.
    std::optional<ChipUid> chipUid;
    // The automatic sequence's chip: one piece of the shift.
    bool piece = false;
    // From the command's start on the channel; for a box's own chip, from its first report
    // (0 when none was heard before its end).
    std::uint64_t elapsedMicroseconds = 0;

    // A box finished the chip by itself and reported it; the host ran no step for it.
    bool standalone() const { return operation == Operation::Standalone; }
};

// The one rule of a chip's verdict: a host step's from how it ended (and whether it ran out
// of time), a box's own chip from the status of its completion report.
ChipVerdict StepVerdict(StepEnd end, bool timedOut);
ChipVerdict CompletionVerdict(std::uint8_t status);
// How a step that ends on a status of the programmer's ends.
StepEnd StepEndOfStatus(std::uint8_t status);

bool Passed(const ChipOutcome& outcome);
// Failed or timed out: the chip was worked on and did not pass.
bool FailedPiece(const ChipOutcome& outcome);
// Abandoned or gone: the chip got no verdict, and is no piece of the yield.
bool NoVerdict(const ChipOutcome& outcome);
// "passed", "failed", "timed out", "abandoned", "programmer gone", as rows name it.
const char* VerdictWord(ChipVerdict verdict);

// The channel's outcome, filled from its state as the step (or the box's chip) ends; the
// channel keeps it until its next one, and its strings keep their room.
ChipOutcome& FillStepOutcome(Station& station, int channel, StepEnd end);
ChipOutcome& FillCompletionOutcome(Station& station, int channel, std::uint8_t status, const std::string& text);
// Counts the chip: a piece of the automatic sequence on the shift's host counts, a box's
// own chip on its channel's OK/NG and the programmers' totals.
void CountOutcome(Station& station, const ChipOutcome& outcome);

}  // namespace tavrel
