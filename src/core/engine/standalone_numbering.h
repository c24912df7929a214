#pragma once
// The serial numbers of a box's own chips. A download that gives a box a range of its own
// sets it to number its chips from the range's start, one increment for each chip that
// passes (a chip that fails before its verify takes none); the box reports no number. The
// host follows the box's reports from that download on: the n-th chip passed holds
// start + n·increment, as long as every report was heard. Once one may have gone unheard
// (the line dropped or lost bytes, a new search, a chip begun and never reported ended)
// the numbers are unknown, and the rows name none rather than a guess.

#include <cstdint>
#include <optional>

namespace tavrel {

class Station;
struct ProgrammerChannel;

// The download gave the box a range (or none) and the box took it.
void FollowRangeFromDownload(ProgrammerChannel& channel);
// A report of the box's may have gone unheard: its later chips' numbers are unknown.
void LoseRangeNumbering(ProgrammerChannel& channel);
// A progress report of a chip the box works on by itself (the channel runs no step).
void NoteStandaloneProgress(Station& station, int ch, std::uint8_t step);

// A box's own chip that ended: its number, when known, and how long the box worked on it.
struct StandaloneChipEnd {
    std::optional<std::uint32_t> serialNumber;
    // From the chip's first report to its end; 0 when none of its reports before the end
    // was heard (no start is known).
    std::uint64_t elapsedMicroseconds = 0;
};
StandaloneChipEnd EndStandaloneChip(Station& station, int ch, bool passed);

}  // namespace tavrel
