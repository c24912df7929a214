#pragma once
// Fills a record row from a chip's outcome: what the engine says about the chip, and the
// loaded file, part and checksums the station holds.

#include <cstdint>
#include <string>

#include "engine/chip_outcome.h"
#include "records/production_record.h"

namespace tavrel {

class Station;

class ChipResults {
public:
    explicit ChipResults(const Station& station) : station_(station) {}
    // The row of a chip whose work ended; a box's own chip is named "standalone".
    ChipResult Row(const ChipOutcome& outcome, const std::string& operation) const;
    // The part of a row every chip has: time, channel, port, part, file and checksums.
    ChipResult Base(int ch, const std::string& operation, std::uint64_t elapsedMicroseconds) const;

private:
    const Station& station_;
};

}  // namespace tavrel
