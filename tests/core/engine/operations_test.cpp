// The automatic sequence between its steps.

#include "engine/operations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link_fixture.h"
#include "wire.h"

namespace tavrel {
namespace {

using testing::DecodeStream;
using testing::Link;

// Asked to stop while its blank check runs, an automatic sequence sends no next command:
// the chip ends NG with the reason, once. A single step is let end as it would.
TEST_F(Link, aSequenceAskedToStopEndsAtTheEndOfItsCommand) {
    SelectPart("LKS32MC088C8Tx");
    std::vector<int> ends;
    app->onChipEnded = [&ends](const ChipOutcome& outcome) { ends.push_back(outcome.channel); };
    for (int ch : {0, 1}) {
        app->channels[ch].identified = true;
        fakes.ports[ch].open("/dev/ttyUSB" + std::to_string(ch));
    }
    app->state.fileLoaded = true;
    app->main.AutoSpdBtn.click();
    app->state.stopSequencesWith = "interrupted";
    const std::size_t sentBefore = DecodeStream(Sent(0)).size();
    Reply(0, testing::StatusReply(0));  // blank: the sequence would program next
    EXPECT_EQ(DecodeStream(Sent(0)).size(), sentBefore);
    EXPECT_EQ(ends, std::vector<int>{0});
    EXPECT_TRUE(app->channels[0].lastStepFailed);
    EXPECT_FALSE(app->channels[0].busy);
    EXPECT_EQ(app->channels[0].lastMessage, "interrupted");
    EXPECT_EQ(lastLine(), "> 14:03:22 Channel 1: interrupted");

    app->channels[1].chainedStep = false;  // as a lone blank check
    Reply(1, testing::StatusReply(0));
    QuietLine();
    EXPECT_EQ(ends, (std::vector<int>{0, 1}));
    EXPECT_FALSE(app->channels[1].lastStepFailed);
}

}  // namespace
}  // namespace tavrel
