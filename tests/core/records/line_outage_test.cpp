// What the panel says of the line's outage: once as it begins (with why), again only when
// what it costs changed, and once when it ends.

#include "records/line_outage.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(LineOutageTest, SaysItsBeginningEachChangeOfCostAndItsEndOnce) {
    LineOutage outage;
    EXPECT_EQ(outage.Changed({3, 12}), std::nullopt);  // no outage: nothing to update
    EXPECT_EQ(outage.Back(0), std::nullopt);
    EXPECT_EQ(outage.Lost({41, 12}, "timeout expired"),
              "Line database unreachable: 41 rows waiting, 12 serial numbers left (timeout expired)");
    EXPECT_EQ(outage.status(), "Line database unreachable: 41 rows waiting, 12 serial numbers left");
    EXPECT_EQ(outage.Lost({41, 12}, "the pool's worker too"), std::nullopt);  // one outage, said once
    EXPECT_EQ(outage.Changed({41, 12}), std::nullopt);
    EXPECT_EQ(outage.Changed({42, 11}), "Line database unreachable: 42 rows waiting, 11 serial numbers left");
    EXPECT_EQ(outage.Changed({1, 1}), "Line database unreachable: 1 row waiting, 1 serial number left");
    EXPECT_EQ(outage.Back(42), "Line database reachable again: 42 rows sent");
    EXPECT_TRUE(outage.status().empty());
    EXPECT_EQ(outage.Back(42), std::nullopt);
    // Without a pool, no numbers are named.
    EXPECT_EQ(outage.Lost({1, std::nullopt}, ""), "Line database unreachable: 1 row waiting");
}

}  // namespace
}  // namespace tavrel
