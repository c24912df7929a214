/*
 * Hands out the settings' running serial number, singly or in ranges. Both ways move it only once
 * keep, when set, has accepted; following a passing chip steps it without asking. When the numbers
 * run out it stays put, marked as spent.
 */
#include "engine/station_serial_numbers.h"

#include "chips/serial_numbers.h"
#include "text/text_format.h"

namespace tavrel {

SerialNumberGrant StationSerialNumbers::take(int) {
    std::uint64_t next = settings_.snValue;
    // snValue still holds the spent number here, so the request starts past the last one.
    if (usedUp()) next = kLastSerialNumber + 1;
    const SerialNumberTaken taken = TakeSerialNumber(next, settings_.snIncrement);
    if (!taken.number) return {std::nullopt, taken.why};
    if (keep)
        if (std::string why = keep(*taken.number, taken.next); !why.empty()) return {std::nullopt, why};
    if (taken.next > kLastSerialNumber) lastBeforeUsedUp_ = *taken.number;
    else MoveTo(static_cast<std::uint32_t>(taken.next));
    return {taken.number, {}};
}

std::string StationSerialNumbers::spendThrough(std::uint32_t first, std::uint64_t next) {
    if (first != settings_.snValue)
        return Printf("the serial numbers moved on to 0x%08X since the ranges were counted from 0x%08X; download again",
                      settings_.snValue, first);
    if (keep)
        if (std::string why = keep(first, next); !why.empty()) return why;
    if (next > kLastSerialNumber) {
        // The move comes first because the mark below copies snValue.
        MoveTo(static_cast<std::uint32_t>(kLastSerialNumber));
        lastBeforeUsedUp_ = settings_.snValue;
        return {};
    }
    MoveTo(static_cast<std::uint32_t>(next));
    return {};
}

// Ends by itself once snValue is set to another number.
bool StationSerialNumbers::usedUp() const { return lastBeforeUsedUp_ == settings_.snValue; }

// The sum is taken in 64 bits: 0xFFFFFFF0 + 0x20 gives 0x100000010, where 32 bits would wrap to
// 0x10.
void StationSerialNumbers::FollowPassingChip() {
    // The chip holds the last number there is: staying on it would give it again.
    if (std::uint64_t{settings_.snValue} + settings_.snIncrement > kLastSerialNumber) {
        lastBeforeUsedUp_ = settings_.snValue;
        return;
    }
    MoveTo(settings_.snValue + settings_.snIncrement);
}

void StationSerialNumbers::MoveTo(std::uint32_t next) {
    settings_.snValue = next;
    if (moved) moved(next);
}

}  // namespace tavrel
