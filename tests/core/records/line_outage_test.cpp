// What the panel says of the line's outage: once as it begins (with why), again only when
// what it costs changed, and once when it ends.

#include "records/line_outage.h"

#include <gtest/gtest.h>

namespace tavrel {
namespace {

TEST(LineOutageTest, SaysItsBeginningEachChangeOfCostAndItsEndOnce) {
    LineOutage outage;
    EXPECT_EQ(outage.Changed({3, 12, 0}), std::nullopt);  // no outage: nothing to update
    EXPECT_EQ(outage.Back({}), std::nullopt);
    EXPECT_EQ(outage.Lost({41, 12, 7}, "timeout expired"),
              "Line database unreachable: 41 rows waiting, 12 serial numbers left (timeout expired)");
    EXPECT_EQ(outage.status(), "Line database unreachable: 41 rows waiting, 12 serial numbers left");
    EXPECT_EQ(outage.Lost({41, 12, 7}, "the pool's worker too"), std::nullopt);  // one outage, said once
    EXPECT_EQ(outage.Changed({41, 12, 7}), std::nullopt);
    EXPECT_EQ(outage.Changed({42, 11, 7}), "Line database unreachable: 42 rows waiting, 11 serial numbers left");
    EXPECT_EQ(outage.Changed({1, 1, 7}), "Line database unreachable: 1 row waiting, 1 serial number left");
    EXPECT_EQ(outage.Back({0, 12, 49}), "Line database reachable again: 42 rows sent");
    EXPECT_TRUE(outage.status().empty());
    EXPECT_EQ(outage.Back({0, 12, 49}), std::nullopt);
    // Without a pool, no numbers are named.
    EXPECT_EQ(outage.Lost({1, std::nullopt, 42}, ""), "Line database unreachable: 1 row waiting");
    // The pool's worker lost the server, but the forwarder has sent rows since: it is back.
    EXPECT_EQ(outage.Changed({1, std::nullopt, 44}), "Line database reachable again: 2 rows sent");
    EXPECT_FALSE(outage.active());
    EXPECT_EQ(outage.Lost({0, 3, 44}, "timeout expired"), "Line database unreachable: 0 rows waiting, 3 serial numbers left (timeout expired)");
    EXPECT_EQ(outage.Back({0, 8, 44}), "Line database reachable again");
}

}  // namespace
}  // namespace tavrel
