// The receive path of a channel: any byte stream, split anywhere, cut into frames and
// routed by the channel's state.

#include "link/receive_path.h"

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "shell/commands.h"
#include "wire.h"

namespace tavrel {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::StatusReply;
using testing::Wire;

class ReceivePath : public testing::AppFixture {
protected:
    static constexpr std::uint8_t kTestState = 16;

    void SetUp() override {
        // A recording handler stands in for the step that waits on the channel.
        app->replyHandlers[kTestState] = [](App& a, int ch, std::uint8_t status) {
            Recorded().push_back({ch, status});
            a.channels[ch].busy = false;
        };
        Recorded().clear();
        for (int ch = 0; ch < 8; ++ch) {
            app->channels[ch].identified = true;
            app->channels[ch].state = kTestState;
            app->channels[ch].busy = true;
        }
    }

    static std::vector<std::pair<int, int>>& Recorded() {
        static std::vector<std::pair<int, int>> recorded;
        return recorded;
    }

    void Feed(int ch, const Bytes& bytes) { ReceivePortData(*app, ch, bytes.data(), bytes.size()); }
};

struct StreamCase {
    const char* name;
    std::vector<Bytes> events;  // data events in order
    std::vector<int> statuses;  // dispatched, in order
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class ReceiveStreams : public ReceivePath, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(ReceiveStreams, dispatchesEachCompleteFrameOnce) {
    for (const Bytes& event : GetParam().events) Feed(2, event);
    std::vector<int> statuses;
    for (auto [ch, status] : Recorded()) {
        EXPECT_EQ(ch, 2);
        statuses.push_back(status);
    }
    EXPECT_EQ(statuses, GetParam().statuses);
}

const Bytes kReply6 = Wire(StatusReply(6));
const Bytes kReply21 = Wire(StatusReply(21));
Bytes Head(const Bytes& b, std::size_t n) { return {b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)}; }
Bytes Tail(const Bytes& b, std::size_t n) { return {b.begin() + static_cast<std::ptrdiff_t>(n), b.end()}; }

INSTANTIATE_TEST_SUITE_P(
    Link, ReceiveStreams,
    ::testing::Values(
        StreamCase{"leadingGarbageAndDoubledOpener", {Concat({{0x11, 0x22, 0xC0}, kReply6})}, {6}},
        StreamCase{"splitOverTwoEvents", {Head(kReply6, 5), Tail(kReply6, 5)}, {6}},
        StreamCase{"splitAtEveryByte",
                   [] {
                       std::vector<Bytes> bytes;
                       for (std::uint8_t b : kReply21) bytes.push_back({b});
                       return bytes;
                   }(),
                   {21}},
        StreamCase{"twoFramesInOneEvent", {Concat({kReply21, kReply6})}, {21, 6}},
        StreamCase{"checksumMismatchIs35",
                   {[] {
                       Bytes frame = StatusReply(6);
                       frame[8] = 7;
                       return Wire(frame);
                   }()},
                   {35}},
        StreamCase{"noDelimiterNoFrame", {{1, 2, 3, 4, 5}}, {}},
        StreamCase{"openerOnlyWaits", {{0xC0, 1, 2, 3}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReceivePath, aReplyOnAnIdleChannelOnlyClearsItsOwnBusyFlag) {
    app->channels[3].state = kStateIdle;
    Feed(3, kReply6);
    EXPECT_FALSE(app->channels[3].busy);
    EXPECT_TRUE(Recorded().empty());
    for (int ch : {0, 1, 2, 4, 5, 6, 7}) EXPECT_TRUE(app->channels[ch].busy) << ch;
}

TEST_F(ReceivePath, aProgressFrameIsNotTheAwaitedReply) {
    app->channels[1].replyCountdown = 3;
    Feed(1, Wire(testing::Progress(0x40, 0, 5, 32)));
    EXPECT_TRUE(Recorded().empty());
    EXPECT_EQ(app->channels[1].state, kTestState);
    EXPECT_TRUE(app->channels[1].busy);
    EXPECT_EQ(app->channels[1].replyCountdown, 1000);
    EXPECT_EQ(app->main.Gauges[1].progress(), 7);
    EXPECT_EQ(app->main.Gauges[1].maximum(), 32);
}

TEST_F(ReceivePath, aBadFrameEndsTheStepOfAnIdentifiedChannel) {
    BeginChannelOperation(*app, 4, 0, 64);
    Feed(4, {0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 0xDB, 0x41, 0xC0});
    EXPECT_FALSE(app->channels[4].busy);
    EXPECT_EQ(app->channels[4].state, kStateIdle);
    EXPECT_EQ(app->main.Gauges[4].color(), GaugeColor::Red);
    EXPECT_EQ(lastLine(), "> 14:03:22 Channel 5: 数据包错误！");
}

TEST_F(ReceivePath, aBadFrameOnASearchingChannelIsDropped) {
    app->channels[4].identified = false;
    const auto lines = app->panel.lines().size();
    Feed(4, {0xC0, 1, 2, 0xC0});
    EXPECT_EQ(app->panel.lines().size(), lines);
    EXPECT_TRUE(app->channels[4].busy);
}

TEST_F(ReceivePath, endingAStepShowsItsGaugeFull) {
    BeginChannelOperation(*app, 0, 500, 64);
    EXPECT_TRUE(app->channels[0].timedGauge);
    EXPECT_EQ(app->main.Gauges[0].maximum(), 500);
    EXPECT_EQ(app->main.Gauges[0].progress(), 2);
    EndChannelOperation(*app, 0, true);
    EXPECT_EQ(app->main.Gauges[0].progress(), 500);
    EXPECT_EQ(app->main.Gauges[0].color(), GaugeColor::Red);
    EXPECT_EQ(app->channels[0].state, kStateIdle);
    EXPECT_EQ(app->channels[0].replyCountdown, 0);

    BeginChannelOperation(*app, 0, 0, 64);
    EXPECT_FALSE(app->channels[0].timedGauge);
    EXPECT_EQ(app->channels[0].replyCountdown, 500);
    EXPECT_EQ(app->main.Gauges[0].maximum(), 64);
}

TEST_F(ReceivePath, aFloodWithoutFramesNeverOverrunsAndAFrameAfterItStillCounts) {
    Bytes flood(50000, 0x55);
    Feed(6, flood);
    EXPECT_LE(app->channels[6].rxCount, app->channels[6].rxBuffer.size());
    Bytes openFrame(40000, 0x33);
    openFrame[0] = 0xC0;  // a frame that never closes
    Feed(6, openFrame);
    Feed(6, kReply6);
    ASSERT_EQ(Recorded().size(), 1u);
    EXPECT_EQ(Recorded()[0].second, 6);
}

TEST_F(ReceivePath, aReadBlockFullOfEscapesFitsTheReceiveBuffer) {
    Bytes payload(4096, 0xC0);  // every byte escaped: over 8 KiB on the wire
    Feed(0, Wire(testing::ReplyFrameBytes(payload)));
    ASSERT_EQ(Recorded().size(), 1u);
    EXPECT_EQ(Recorded()[0].second, 0);
    EXPECT_EQ(app->channels[0].frameLength, 4106u);
}

// Reading the option or NVM bytes: the part decides how many bytes of the reply it uses,
// and a reply that carries fewer is a broken packet, never topped up from whatever the
// receive buffer held before.
class OptionDataRead : public testing::AppFixture {
protected:
    void ReadWithSixByteReply() {
        app->channels[0].identified = true;
        ReadOptionByte1Click(*app);
        const Bytes reply = Wire(testing::ReplyFrameBytes({1, 2, 3, 4, 5, 6}));
        ReceivePortData(*app, 0, reply.data(), reply.size());
    }
};

TEST_F(OptionDataRead, aShortReplyLeavesTheNvmImageOfAnScPartAlone) {
    SelectPart(ChipFamily::SC, 0);
    const auto before = app->images.NvmImage;
    ReadWithSixByteReply();
    EXPECT_EQ(app->images.NvmImage, before);
    EXPECT_TRUE(app->channels[0].lastStepFailed);
    EXPECT_EQ(app->channels[0].lastStatus, kDecodeBadFrame);
}

TEST_F(OptionDataRead, aShortReplyShowsNoOptionRowsOfACptPart) {
    SelectPart(ChipFamily::CPT, 0);
    ReadWithSixByteReply();
    for (std::size_t i = 0; i < lines().size(); ++i) EXPECT_EQ(lines()[i].find("0x08010"), std::string::npos);
    EXPECT_EQ(app->channels[0].lastStatus, kDecodeBadFrame);
}

TEST_F(OptionDataRead, aSixByteReplyIsEnoughForOtherFamilies) {
    SelectPart(ChipFamily::LKS, 0);
    ReadWithSixByteReply();
    EXPECT_FALSE(app->channels[0].lastStepFailed);
    EXPECT_NE(lastLine().find("0x0201, 0x0605"), std::string::npos) << lastLine();
}

}  // namespace
}  // namespace tavrel
