/*
 * Checks the message log from its stored lines up to its time stamps. The panel tests run on a
 * fake clock, which makes the stamp in front of a message predictable, and they change that
 * clock's time or format to see what the next line shows. The line store is then filled directly
 * with a large mixed load, and the date formatter is run over a table of patterns.
 */
#include "engine/message_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fakes.h"
#include "text/date_time_format.h"

namespace tavrel {
namespace {

TEST(MessagePanel, lineShapes) {
    testing::FakeClock clock;
    MessagePanel panel(clock);
    // An empty line carries no stamp, whereas an empty message keeps its stamp and the blank after
    // it.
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
    // The format is read when a line is added: the panel already exists here, the next line gets
    // the padded hour, and the earlier one keeps "9:05:07".
    clock.formats.longTime = "HH:mm:ss";
    panel.AddMessageLine("b");
    EXPECT_EQ(panel.lines()[0], "> 9:05:07 a");
    EXPECT_EQ(panel.lines()[1], "> 09:05:07 b");
}

// Lines are packed into large chunks; none may move or change as more arrive, lines
// longer than a chunk included, and clearing starts afresh.
TEST(PanelLines, keepsEveryLineExactlyAcrossChunks) {
    PanelLines lines;
    std::vector<std::string> expected;
    const std::string huge(3u << 20, 'x');
    for (std::size_t i = 0; i < 60'000; ++i) {
        // Index 0 and every seventh line are empty, and one line of 3 MiB sits in the middle of
        // the short ones.
        std::string line = i == 30'000 ? huge : i % 7 == 0 ? std::string() : "> 14:03:22 通道" + std::to_string(i);
        lines.push_back(line);
        expected.push_back(std::move(line));
    }
    const std::string_view first = lines[1];
    ASSERT_EQ(lines.size(), expected.size());
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), expected.begin(), expected.end()));
    EXPECT_EQ(lines.back(), expected.back());
    EXPECT_EQ(first.data(), lines[1].data());
    // Allows twice the text at 40 bytes a short line: 2 * (3145728 + 2400000) = 11091456 bytes.
    EXPECT_LT(lines.bytesReserved(), 2 * (huge.size() + 60'000 * 40));

    lines.clear();
    EXPECT_TRUE(lines.empty());
    lines.push_back("again");
    EXPECT_EQ(lines[0], "again");
}

TEST(FormatDateTime, patterns) {
    const LocalDateTime t{2022, 5, 6, 14, 3, 2};
    // Repeating a letter pads the number, so minute 3 is "3" for m and "03" for mm; H gives hour
    // 14 and h gives 2.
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
