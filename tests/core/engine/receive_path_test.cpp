// The receive path of a channel: any byte stream, split anywhere, cut into frames and
// routed by the channel's state.

#include "engine/receive_path.h"

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "engine/command_sending.h"
#include "engine/port_discovery.h"
#include "codec/protocol_codes.h"
#include "engine/operations.h"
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
        // A recording handler stands in for a block step that waits on the channel, a reply
        // due to it whenever one comes.
        app->replyHandlers[kTestState] = [](Station& station, int ch, std::uint8_t status) {
            Recorded().push_back({ch, status});
            station.channels[ch].watch.replyDue = true;
        };
        Recorded().clear();
        for (int ch = 0; ch < 8; ++ch) {
            app->channels[ch].identified = true;
            app->channels[ch].state = kTestState;
            app->channels[ch].busy = true;
            CommandInFlight(ch);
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

// Streams that hold frames between stray delimiters: whole, cut in two at every byte, and
// byte by byte, each dispatches every reply it holds once and in order.
struct DelimiterCase {
    const char* name;
    Bytes stream;
    std::vector<int> statuses;
};

void PrintTo(const DelimiterCase& c, std::ostream* os) { *os << c.name; }

class StrayDelimiters : public ReceivePath, public ::testing::WithParamInterface<DelimiterCase> {
protected:
    std::vector<int> Dispatched() {
        std::vector<int> statuses;
        for (auto [ch, status] : Recorded()) statuses.push_back(status);
        Recorded().clear();
        return statuses;
    }
    void ResetChannel() {
        app->channels[2].rxCount = 0;
        app->channels[2].busy = true;
        app->channels[2].state = kTestState;
        CommandInFlight(2);
    }
};

TEST_P(StrayDelimiters, everyCutOfTheStreamDispatchesTheSameReplies) {
    const DelimiterCase& c = GetParam();
    Feed(2, c.stream);
    EXPECT_EQ(Dispatched(), c.statuses) << "whole";
    for (std::size_t cut = 1; cut < c.stream.size(); ++cut) {
        ResetChannel();
        Feed(2, Head(c.stream, cut));
        Feed(2, Tail(c.stream, cut));
        EXPECT_EQ(Dispatched(), c.statuses) << "cut at " << cut;
    }
    ResetChannel();
    for (std::uint8_t b : c.stream) Feed(2, {b});
    EXPECT_EQ(Dispatched(), c.statuses) << "byte by byte";
}

Bytes WithTrailerByte(Bytes wire, std::size_t trailerIndex, std::uint8_t value) {
    wire[wire.size() - LinkFrame::kTrailerLength + trailerIndex] = value;
    return wire;
}

const Bytes kDataReply = Wire(testing::ReplyFrameBytes({0xC0, 0xDB, 0xC0, 0x01, 0xDB}));

INSTANTIATE_TEST_SUITE_P(
    Link, StrayDelimiters,
    ::testing::Values(
        DelimiterCase{"backToBack", Concat({kReply21, kReply6, kDataReply}), {21, 6, 0}},
        DelimiterCase{"strayBeforeTheNextFrame", Concat({kReply21, {0xC0}, kReply6}), {21, 6}},
        DelimiterCase{"strayAtTheStart", Concat({{0xC0, 0xFF, 0xFF}, kReply6}), {6}},
        DelimiterCase{"delimiterInTheMiddleOfATrailer", Concat({WithTrailerByte(kReply21, 2, 0xC0), kReply6}), {21, 6}},
        DelimiterCase{"delimiterEndingATrailer", Concat({WithTrailerByte(kReply21, 4, 0xC0), kDataReply}), {21, 0}},
        DelimiterCase{"delimiterOpeningATrailer", Concat({WithTrailerByte(kReply21, 0, 0xC0), kReply6}), {21, 6}},
        DelimiterCase{"twoStraysInOneTrailer",
                      Concat({WithTrailerByte(WithTrailerByte(kReply21, 1, 0xC0), 3, 0xC0), kReply6, kDataReply}),
                      {21, 6, 0}},
        DelimiterCase{"frameWhoseOpenerWasLost", Concat({Tail(kReply21, 1), kReply6}), {6}}),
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

// ---- what a handler does to its own channel --------------------------------------------

// The handler's write fails, and the line error empties the receive buffer while the
// frames of the same data event are being routed.
TEST_F(ReceivePath, aWriteFailingInsideAHandlerEndsTheStepOnceAndKeepsTheBufferInBounds) {
    int ends = 0;
    app->onChipEnded = [&ends](const ChipOutcome& outcome) { ends += !outcome.standalone(); };
    app->replyHandlers[kTestState] = [](Station& a, int ch, std::uint8_t status) {
        Recorded().push_back({ch, status});
        SendRestart(a, ch);
    };
    fakes.ports[1].open("/dev/ttyUSB1");
    fakes.ports[1].failWrites = true;
    app->channels[1].portName = "/dev/ttyUSB1";
    Feed(1, Concat({kReply6, kReply21, {0x11, 0x22}}));
    ASSERT_EQ(Recorded().size(), 1u);
    EXPECT_EQ(Recorded()[0].second, 6);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(app->channels[1].lastStepFailed);
    EXPECT_EQ(app->channels[1].rxCount, 0);
    // The channel goes on working with the next data.
    fakes.ports[1].failWrites = false;
    app->channels[1].state = kTestState;
    BeginChannelOperation(*app, 1, 0, 4);
    CommandInFlight(1);
    Feed(1, kReply21);
    ASSERT_EQ(Recorded().size(), 2u);
    EXPECT_EQ(Recorded()[1].second, 21);
}

// The periodic log dump fails inside a completion report; while its error box is open
// the same channel's next completion arrives. Each is counted once.
TEST_F(ReceivePath, dataArrivingUnderAnErrorBoxOfTheSameChannelIsCountedOnce) {
    app->channels[2].busy = false;
    app->state.exeDirectory = "/nonexistent/";
    app->totals.totalsLines = 1999;
    const Bytes passed = Wire(testing::Progress(0xF0, 6, 0, 0));
    bool fed = false;
    fakes.prompts.whileAsking = [&] {
        if (fed) return;
        fed = true;
        Feed(2, Concat({passed, {0xC0, 0x01}}));  // and the start of a further frame
    };
    Feed(2, passed);
    EXPECT_TRUE(fed);
    EXPECT_EQ(app->channels[2].okCount, 2u);
    EXPECT_EQ(app->totals.okTotal, 2u);
    EXPECT_LE(app->channels[2].rxCount, 16);  // the start of the further frame waits
    Feed(2, Concat({{0x02, 0xC0}, passed}));
    EXPECT_EQ(app->channels[2].okCount, 3u);
}

// Data never shortens the allowance a step began with: an erase reporting progress at
// its start keeps its 2000 ticks.
TEST_F(ReceivePath, dataRaisesTheCountdownToAThousandButNeverLowersIt) {
    BeginChannelOperation(*app, 0, 2000, 64);
    Feed(0, Wire(testing::Progress(0x30, 0, 0, 100)));
    EXPECT_EQ(app->channels[0].replyCountdown, 2000);
    for (int tick = 0; tick < 1500; ++tick) app->main.Timer1.fire();
    EXPECT_TRUE(app->channels[0].busy);
    app->channels[0].replyCountdown = 3;
    Feed(0, Wire(testing::Progress(0x30, 0, 0, 100)));
    EXPECT_EQ(app->channels[0].replyCountdown, 1000);
}

// No step runs: whatever frame arrives changes no gauge, no count and no result.
TEST_F(ReceivePath, aFrameWithNoStepRunningIsNotedAndDropped) {
    int ends = 0;
    app->onChipEnded = [&ends](const ChipOutcome& outcome) { ends += !outcome.standalone(); };
    ProgrammerChannel& channel = app->channels[4];
    EndChannelOperation(*app, 4, false);
    ends = 0;
    app->main.Gauges[4].setProgress(7);
    for (const Bytes& frame : {Bytes{0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 0xDB, 0x41, 0xC0}, kReply21}) {
        const auto before = lines().size();
        Feed(4, frame);
        EXPECT_EQ(lines().size(), before + 1);
        EXPECT_NE(lastLine().find("Channel 5: "), std::string::npos) << lastLine();
        EXPECT_EQ(lastLine().find("数据包错误！"), std::string::npos) << lastLine();
    }
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(channel.lastStepFailed);
    EXPECT_EQ(app->main.Gauges[4].color(), GaugeColor::Blue);
    EXPECT_EQ(app->main.Gauges[4].progress(), 7);
    EXPECT_TRUE(Recorded().empty());

    // The answer to the restart sent after a download is expected: nothing is noted.
    fakes.ports[4].open("/dev/ttyUSB4");
    SendRestart(*app, 4);
    const auto before = lines().size();
    Feed(4, kReply6);
    EXPECT_EQ(lines().size(), before);
}

// A read-back step answered with a bare status where its data was due fails, and never
// with the success text or the success beep.
class ReadBackWithoutData : public testing::AppFixture,
                            public ::testing::WithParamInterface<std::tuple<std::uint8_t, std::uint8_t>> {};

TEST_P(ReadBackWithoutData, endsFailedWithAFailureText) {
    const auto [state, status] = GetParam();
    SelectPart(ChipFamily::LKS, 0);
    app->state.fileLoaded = true;
    ProgrammerChannel& channel = app->channels[0];
    channel.identified = true;
    channel.state = state;
    BeginChannelOperation(*app, 0, 0, 4);
    CommandInFlight(0);
    const Bytes reply = Wire(StatusReply(status));
    ReceivePortData(*app, 0, reply.data(), reply.size());
    EXPECT_FALSE(channel.busy);
    EXPECT_TRUE(channel.lastStepFailed);
    EXPECT_EQ(app->main.Gauges[0].color(), GaugeColor::Red);
    EXPECT_EQ(channel.lastMessage, "数据包错误！");
    EXPECT_EQ(fakes.beep.count, 0);
}

INSTANTIATE_TEST_SUITE_P(Link, ReadBackWithoutData,
                         ::testing::Combine(::testing::Values(std::uint8_t{kStateVerify}, std::uint8_t{kStateNvmVerify},
                                                              std::uint8_t{kStateReadChipId}, std::uint8_t{kStateReadOption}),
                                            ::testing::Values(std::uint8_t{0}, std::uint8_t{6})));

// A reply with data where only a status is due (a late copy of a read reply) answers some
// other command: the step fails as a broken packet, never passes on it.
class StatusOnlyStepGivenData : public testing::AppFixture, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(StatusOnlyStepGivenData, endsFailedAsABrokenPacket) {
    SelectPart(ChipFamily::LKS, 0);
    app->state.fileLoaded = true;
    int ends = 0;
    app->onChipEnded = [&ends](const ChipOutcome& outcome) { ends += !outcome.standalone(); };
    ProgrammerChannel& channel = app->channels[0];
    channel.identified = true;
    channel.state = GetParam();
    BeginChannelOperation(*app, 0, 0, 4);
    CommandInFlight(0);
    const Bytes reply = Wire(testing::ReplyFrameBytes(Bytes(4096, 0x00)));
    ReceivePortData(*app, 0, reply.data(), reply.size());
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(channel.lastStepFailed);
    EXPECT_EQ(channel.lastMessage, "数据包错误！");
}

INSTANTIATE_TEST_SUITE_P(Link, StatusOnlyStepGivenData,
                         ::testing::Values(std::uint8_t{kStateConfigDownload}, std::uint8_t{kStateMainDownload},
                                           std::uint8_t{kStateBlankCheck}, std::uint8_t{kStateErase},
                                           std::uint8_t{kStateProgram}, std::uint8_t{kStateNvmWrite},
                                           std::uint8_t{kStateOptionWrite}));

// A firmware upgrade asked for in the middle of a run leaves the running step alone.
TEST_F(ReceivePath, aFirmwareUpgradeSkipsAChannelAtItsStep) {
    SelectPart(ChipFamily::LKS, 0);
    app->state.fileLoaded = true;
    app->state.firmwareFileValid = true;
    app->state.programmersFound = 1;
    for (int ch = 1; ch < 8; ++ch) app->channels[ch].identified = false;
    ProgrammerChannel& channel = app->channels[0];
    channel.identified = true;
    channel.state = kStateVerify;
    BeginChannelOperation(*app, 0, 0, 4);
    app->main.DoFirmwareUpgrade1.click();
    EXPECT_EQ(channel.state, kStateVerify);
    EXPECT_TRUE(channel.busy);
    EXPECT_EQ(lastLine(), "> 14:03:22 Channel 1: 正在操作，未升级固件!");
}

// The line fails while a mismatch box is open: the step ends once, with the line error,
// and no further box is asked.
TEST_F(ReceivePath, aLineErrorUnderAMismatchBoxEndsTheVerifyOnce) {
    SelectPart(ChipFamily::LKS, 0);
    int ends = 0;
    app->onChipEnded = [&ends](const ChipOutcome& outcome) { ends += !outcome.standalone(); };
    app->channels[0].state = kStateVerify;
    BeginChannelOperation(*app, 0, 0, 4);
    CommandInFlight(0);
    fakes.prompts.whileAsking = [this] { HandleLineError(*app, 0, testing::FakeSerialPort::kWriteError); };
    Feed(0, Wire(testing::ReplyFrameBytes(Bytes(4096, 0x5A))));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(fakes.prompts.shown.size(), 1u);
    EXPECT_EQ(app->channels[0].lastStatus, kStatusSerialError);
    EXPECT_FALSE(app->channels[0].busy);
}

// Channel 0's own reads leave a running step on it alone.
class ChannelZeroReads : public testing::AppFixture, public ::testing::WithParamInterface<void (*)(App&)> {};

TEST_P(ChannelZeroReads, refuseWhileChannelZeroIsBusy) {
    SelectPart(ChipFamily::LKS, 0);
    fakes.dialogs.shown.clear();
    int ends = 0;
    app->onChipEnded = [&ends](const ChipOutcome& outcome) { ends += !outcome.standalone(); };
    ProgrammerChannel& channel = app->channels[0];
    channel.identified = true;
    channel.state = kStateProgram;
    BeginChannelOperation(*app, 0, 0, 64);
    fakes.ports[0].open("/dev/ttyUSB0");
    GetParam()(*app);
    EXPECT_TRUE(channel.busy);
    EXPECT_EQ(channel.state, kStateProgram);
    EXPECT_TRUE(fakes.ports[0].written.empty());
    EXPECT_TRUE(fakes.dialogs.shown.empty());
    EXPECT_EQ(ends, 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, ChannelZeroReads,
                         ::testing::Values(ReadOptionByte1Click, ReadMG32xxChipID1Click, ReadAddress1Click,
                                           ReadChipMemory1Click));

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
