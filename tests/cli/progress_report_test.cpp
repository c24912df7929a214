// The terminal progress line stays on one line of the terminal, however many channels run.

#include <gtest/gtest.h>

#include "progress_report.h"

namespace tavrel::cli {
namespace {

std::vector<ChannelProgress> Channels(int count, const std::string& step) {
    std::vector<ChannelProgress> running;
    for (int ch = 1; ch <= count; ++ch) running.push_back({ch, step, 10 * ch});
    return running;
}

// Display columns, a Chinese character taking two.
int Columns(const std::string& text) {
    int columns = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) columns += c < 0x80 ? 1 : 2;
    return columns;
}

TEST(FitProgressLine, dropsStepsThenWordsThenChannelsToFitTheWidth) {
    struct Case {
        int channels;
        const char* step;
        int width;
        const char* expected;
    };
    const Case cases[] = {
        {2, "Verify", 80, "CH1 Verify 10% | CH2 Verify 20%"},
        {8, "开始Mian Flash数据校验......", 80,
         "CH1 10% | CH2 20% | CH3 30% | CH4 40% | CH5 50% | CH6 60% | CH7 70% | CH8 80%"},
        {8, "Verify", 50, "1:10% 2:20% 3:30% 4:40% 5:50% 6:60% 7:70% 8:80%"},
        {8, "Verify", 40, "1:10% 2:20% 3:30% 4:40% 5:50% 6:60% +2"},
        {8, "Verify", 20, "1:10% 2:20% +6"},
        {2, "Verify", 4, "1:1"},
    };
    for (const Case& c : cases) {
        const std::string line = FitProgressLine(Channels(c.channels, c.step), c.width);
        EXPECT_EQ(line, c.expected) << c.width;
        EXPECT_LT(Columns(line), c.width) << line;
    }
}

TEST(FitProgressLine, aWideStepNameCountsTwoColumnsACharacter) {
    // 4 x "CH1 " + 6 Chinese characters (12 columns) + " 10%" would fit 80 if counted
    // by bytes or characters wrongly; it must drop to the short form.
    const std::string line = FitProgressLine(Channels(4, "芯片查空芯片"), 60);
    EXPECT_LT(Columns(line), 60);
    EXPECT_EQ(line.find("芯片"), std::string::npos);
}

TEST(TerminalColumns, takesColumnsWhenTheStreamIsNoTerminal) {
    ::setenv("COLUMNS", "57", 1);
    EXPECT_EQ(TerminalColumns(nullptr), 57);
    ::unsetenv("COLUMNS");
    EXPECT_EQ(TerminalColumns(nullptr), 80);
}

}  // namespace
}  // namespace tavrel::cli
