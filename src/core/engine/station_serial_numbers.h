#pragma once
// The station's running serial number (the settings' snValue, stepping by snIncrement), as
// the host gives it out: to each chip it writes a number into, as ranges to boxes that
// number their chips by themselves, and onwards past a chip that passed without taking one.
// Whoever keeps the line's numbers hears of every spend first and may refuse it; whoever
// shows the number hears after it moved. No number is given twice.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "codec/programming_settings.h"
#include "engine/serial_number_source.h"

namespace tavrel {

class StationSerialNumbers final : public SerialNumberSource {
public:
    explicit StationSerialNumbers(ProgrammingSettings& settings) : settings_(settings) {}

    // About to spend `number` (the first of those spent), `next` being the one after the
    // spend (past 0xFFFFFFFF when none is left): empty to go on, or why not.
    std::function<std::string(std::uint32_t number, std::uint64_t next)> keep;
    // The number moved on to `next`.
    std::function<void(std::uint32_t next)> moved;

    SerialNumberGrant take(int channel) override;
    std::string spendThrough(std::uint32_t first, std::uint64_t next) override;
    bool usedUp() const override;
    // A chip passed under the host's number without taking it: the number follows it, never
    // round past 0xFFFFFFFF to numbers given already; a chip that took the last leaves none.
    void FollowPassingChip();

private:
    void MoveTo(std::uint32_t next);

    ProgrammingSettings& settings_;
    // The last number given when the one after it would have passed 0xFFFFFFFF: while the
    // settings still hold it, no number is left.
    std::optional<std::uint32_t> lastBeforeUsedUp_;
};

}  // namespace tavrel
