#include "engine/standalone_numbering.h"

#include "codec/protocol_codes.h"
#include "engine/station.h"

namespace tavrel {

void FollowRangeFromDownload(ProgrammerChannel& channel) {
    channel.standaloneChipBegun = false;
    if (channel.standaloneRangeLength == 0) return LoseRangeNumbering(channel);
    channel.standalonePassedInRange = 0;
}

void LoseRangeNumbering(ProgrammerChannel& channel) { channel.standalonePassedInRange.reset(); }

void NoteStandaloneProgress(Station& station, int ch, std::uint8_t step) {
    ProgrammerChannel& channel = station.channels[ch];
    if (channel.busy) return;
    const bool nextChip = step == kStepInitInterface;
    // Every chip starts with this report: one begun before and never reported ended may
    // have passed, and taken a number, unheard.
    if (nextChip && channel.standaloneChipBegun) LoseRangeNumbering(channel);
    if (!nextChip && channel.standaloneChipBegun) return;
    channel.standaloneChipBegun = true;
    channel.standaloneChipStartedUs = station.clock().monotonicMicroseconds();
}

StandaloneChipEnd EndStandaloneChip(Station& station, int ch, bool passed) {
    ProgrammerChannel& channel = station.channels[ch];
    StandaloneChipEnd end;
    if (channel.standaloneChipBegun)
        end.elapsedMicroseconds = station.clock().monotonicMicroseconds() - channel.standaloneChipStartedUs;
    channel.standaloneChipBegun = false;
    std::optional<std::uint32_t>& passedSoFar = channel.standalonePassedInRange;
    if (!passed || !passedSoFar) return end;
    // The box stops at its range's end (its count limit); a chip past it is not the range's.
    if (*passedSoFar >= channel.standaloneRangeLength) {
        LoseRangeNumbering(channel);
        return end;
    }
    end.serialNumber = channel.standaloneRangeStart + *passedSoFar * std::uint32_t{channel.standaloneRangeIncrement};
    ++*passedSoFar;
    return end;
}

}  // namespace tavrel
