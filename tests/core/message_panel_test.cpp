/*
 * Checks the text a MessagePanel puts in its lines, then the date patterns on their own. The panel
 * tests build a panel on a fake clock, add lines and read them back through lines(). The last test
 * calls FormatDateTime directly with one fixed time.
 */
#include "shell/message_panel.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "shell/date_time_format.h"

namespace tavrel {
namespace {

TEST(MessagePanel, lineShapes) {
    testing::FakeClock clock;
    MessagePanel panel(clock);
    panel.AddEmptyLine();
    panel.AddMessageLine("查找设备1............");
    panel.AddMessageLine("");
    ASSERT_EQ(panel.lines().size(), 3u);
    EXPECT_EQ(panel.lines()[0], "");
    EXPECT_EQ(panel.lines()[1], "> 14:03:22 查找设备1............");
    EXPECT_EQ(panel.lines()[2], "> 14:03:22 ");  // the trailing blank stays
}

TEST(MessagePanel, clearLeavesNoLineAtAll) {
    testing::FakeClock clock;
    MessagePanel panel(clock);
    panel.AddEmptyLine();
    panel.AddMessageLine("x");
    panel.Clear();
    EXPECT_TRUE(panel.lines().empty());
}

TEST(MessagePanel, usesTheClocksLongTimeFormat) {
    testing::FakeClock clock;
    clock.time = {2023, 12, 1, 9, 5, 7};
    MessagePanel panel(clock);
    panel.AddMessageLine("a");
    // The format changes after the panel was built, so the panel must read it from the clock per
    // message; the stored first line keeps its 9:05:07.
    clock.formats.longTime = "HH:mm:ss";
    panel.AddMessageLine("b");
    EXPECT_EQ(panel.lines()[0], "> 9:05:07 a");
    EXPECT_EQ(panel.lines()[1], "> 09:05:07 b");
}

TEST(FormatDateTime, patterns) {
    const LocalDateTime t{2022, 5, 6, 14, 3, 2};
    // A single letter drops the leading zero, a doubled one pads, and h turns 14 into 2.
    const struct {
        const char* pattern;
        const char* text;
    } cases[] = {
        {"yyyy/M/d", "2022/5/6"},   {"yyyy-MM-dd", "2022-05-06"}, {"H:mm:ss", "14:03:02"},
        {"HH:m:s", "14:3:2"},       {"yy.M.d", "22.5.6"},         {"h:mm", "2:03"},
        {"d/M/yyyy", "6/5/2022"},   {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, t), c.text) << c.pattern;
}

}  // namespace
}  // namespace tavrel
