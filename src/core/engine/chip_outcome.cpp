/*
 * Condenses the end of a chip's work into the one outcome record its channel owns, then counts it.
 * A host step's record is drawn from what the channel gathered while the step ran; a box's own
 * chip is drawn from its reported status and the standalone numbering, which is closed at the same
 * time. Both ways overwrite the same record, so a returned reference shows the earlier chip only
 * until the channel's next end. Counting leaves no mark on the outcome, so it must happen once for
 * each.
 */
#include "engine/chip_outcome.h"

#include <utility>

#include "codec/status_codes.h"
#include "engine/standalone_numbering.h"
#include "engine/station.h"

namespace tavrel {
namespace {

// The difference is unsigned: a start later than now would wrap to a huge time, so it gives 0.
std::uint64_t Since(const Station& station, std::uint64_t startUs) {
    const std::uint64_t now = station.clock().monotonicMicroseconds();
    return now > startUs ? now - startUs : 0;
}

// Sets only the fields both kinds of end share. The record still holds the previous chip's values,
// so each caller must write all the others, including those that are to be empty.
ChipOutcome& Start(Station& station, int ch) {
    ProgrammerChannel& channel = station.channels[ch];
    ChipOutcome& outcome = channel.outcome;
    outcome.channel = ch;
    outcome.port = channel.portName;
    outcome.text = channel.lastMessage;
    return outcome;
}

}  // namespace

ChipVerdict StepVerdict(StepEnd end, bool timedOut) {
    switch (end) {
    case StepEnd::Passed: return ChipVerdict::Passed;
    // The time-out flag matters for a failed step only; a step given up or cut off keeps its own
    // verdict whatever the flag says.
    case StepEnd::Failed: return timedOut ? ChipVerdict::TimedOut : ChipVerdict::Failed;
    case StepEnd::Abandoned: return ChipVerdict::Abandoned;
    case StepEnd::ProgrammerGone: return ChipVerdict::ProgrammerGone;
    }
    // Reached only by a value outside the enum, which then counts as a failure rather than a pass.
    return ChipVerdict::Failed;
}

// A box's chip passes on kStatusChipPassed, while a host step passes on kStatusOk. In both, a
// status not known here fails.
ChipVerdict CompletionVerdict(std::uint8_t status) {
    return status == kStatusChipPassed ? ChipVerdict::Passed : ChipVerdict::Failed;
}

StepEnd StepEndOfStatus(std::uint8_t status) { return status == kStatusOk ? StepEnd::Passed : StepEnd::Failed; }

bool Passed(const ChipOutcome& outcome) { return outcome.verdict == ChipVerdict::Passed; }

bool FailedPiece(const ChipOutcome& outcome) {
    return outcome.verdict == ChipVerdict::Failed || outcome.verdict == ChipVerdict::TimedOut;
}

bool NoVerdict(const ChipOutcome& outcome) {
    return outcome.verdict == ChipVerdict::Abandoned || outcome.verdict == ChipVerdict::ProgrammerGone;
}

const char* VerdictWord(ChipVerdict verdict) {
    switch (verdict) {
    case ChipVerdict::Passed: return "passed";
    case ChipVerdict::Failed: return "failed";
    case ChipVerdict::TimedOut: return "timed out";
    case ChipVerdict::Abandoned: return "abandoned";
    case ChipVerdict::ProgrammerGone: return "programmer gone";
    }
    return "failed";
}

// Call it once per end, while lastStatus, lastTimedOut and lastMessage are still this step's: it
// also clears the channel's operation, so a second call would report None.
ChipOutcome& FillStepOutcome(Station& station, int ch, StepEnd end) {
    ProgrammerChannel& channel = station.channels[ch];
    ChipOutcome& outcome = Start(station, ch);
    outcome.verdict = StepVerdict(end, channel.lastTimedOut);
    outcome.status = channel.lastStatus;
    outcome.serialNumber = channel.serialNumber;
    outcome.serialInferred = false;
    outcome.chipUid = channel.chipUid;
    // One command, one end per channel: a step that starts later without a command is none of its.
    outcome.operation = std::exchange(channel.operation, Operation::None);
    outcome.piece = channel.command == CommandKind::Auto;
    outcome.elapsedMicroseconds = Since(station, channel.commandStartedUs);
    return outcome;
}

ChipOutcome& FillCompletionOutcome(Station& station, int ch, std::uint8_t status, const std::string& text) {
    ProgrammerChannel& channel = station.channels[ch];
    ChipOutcome& outcome = Start(station, ch);
    outcome.verdict = CompletionVerdict(status);
    outcome.status = status;
    outcome.text = text;
    // The box numbers its chips itself and tells the host no number: the host names the
    // number only where it knows it from the box's range.
    const StandaloneChipEnd end = EndStandaloneChip(station, ch, outcome.verdict == ChipVerdict::Passed);
    outcome.serialNumber = end.serialNumber;
    // Any number here was worked out from the box's range, so having one and its being inferred
    // are the same thing.
    outcome.serialInferred = end.serialNumber.has_value();
    outcome.chipUid.reset();  // nor a UID
    outcome.operation = Operation::Standalone;
    outcome.piece = false;
    outcome.elapsedMicroseconds = end.elapsedMicroseconds;
    return outcome;
}

void CountOutcome(Station& station, const ChipOutcome& outcome) {
    Totals& totals = station.totals;
    // Must come before the piece test, which would drop a box's own chip because its piece is
    // false.
    if (outcome.standalone()) {
        ProgrammerChannel& channel = station.channels[outcome.channel];
        ++(Passed(outcome) ? channel.okCount : channel.ngCount);
        ++(Passed(outcome) ? totals.okTotal : totals.ngTotal);
        return;
    }
    // Single commands, downloads and reads leave the shift's counts as they are.
    if (!outcome.piece) return;
    // A time-out lands in hostFailed, since it is neither passed nor without a verdict.
    ++(Passed(outcome) ? totals.hostPassed : NoVerdict(outcome) ? totals.hostAbandoned : totals.hostFailed);
}

}  // namespace tavrel
