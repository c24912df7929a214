// The station's running serial number: each number is given once, the last one too.

#include "engine/station_serial_numbers.h"

#include <gtest/gtest.h>

#include <functional>

#include "chips/serial_numbers.h"

namespace tavrel {
namespace {

// Every way the last number can go leaves none to give: no chip takes it again. A number
// the host hands out is kept as used up first; a chip a box numbered has spent its number
// already, and the record follower keeps the line's file after it.
TEST(StationSerialNumbers, theLastNumberGoesOnceWhicheverWayItGoes) {
    const struct {
        const char* name;
        std::uint32_t start;
        std::uint16_t increment;
        std::function<void(StationSerialNumbers&)> spend;
        bool keptFirst;
    } cases[] = {
        {"a chip takes it", 0xFFFFFFFF, 1, [](StationSerialNumbers& n) { ASSERT_TRUE(n.take(0).number); }, true},
        {"a range ends on it", 0xFFFFFFF0, 1,
         [](StationSerialNumbers& n) { ASSERT_EQ(n.spendThrough(0xFFFFFFF0, kLastSerialNumber + 1), ""); }, true},
        {"a chip passes under it", 0xFFFFFFFF, 1, [](StationSerialNumbers& n) { n.FollowPassingChip(); }, false},
        {"a chip passes under the last one the increment reaches", 0xFFFFFFF0, 0x10,
         [](StationSerialNumbers& n) { n.FollowPassingChip(); }, false},
    };
    for (const auto& c : cases) {
        ProgrammingSettings settings;
        settings.snValue = c.start;
        settings.snIncrement = c.increment;
        StationSerialNumbers numbers(settings);
        std::uint64_t kept = 0;
        numbers.keep = [&](std::uint32_t, std::uint64_t next) {
            kept = next;
            return std::string();
        };
        c.spend(numbers);
        EXPECT_TRUE(numbers.usedUp()) << c.name;
        EXPECT_FALSE(numbers.take(0).number) << c.name;
        if (c.keptFirst) {
            EXPECT_GT(kept, kLastSerialNumber) << c.name;
        }
    }
}

}  // namespace
}  // namespace tavrel
