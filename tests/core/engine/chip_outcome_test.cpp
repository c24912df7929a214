// Each way a chip's work ends is told once, as one outcome, after the step's last panel line;
// the shift's counters and the bar read that outcome.

#include "engine/chip_outcome.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "codec/status_codes.h"
#include "engine/channel_display.h"
#include "engine/operation_start.h"
#include "engine/operations.h"
#include "engine/port_discovery.h"
#include "engine/receive_path.h"
#include "engine/reply_discipline.h"
#include "engine/supervision.h"
#include "wire.h"

namespace tavrel {
namespace {

using testing::Bytes;
using testing::Wire;

constexpr std::uint64_t kStepTookUs = 250'000;

// What a chip's end looked like when it was told.
struct Told {
    ChipOutcome outcome;
    std::string lastLine;  // the panel's last line at that moment
};

class ChipOutcomeTest : public testing::AppFixture {
public:
    // The cases below drive the station through these.
    using AppFixture::app;
    using AppFixture::fakes;
    using AppFixture::QuietLine;

    ChipOutcomeTest() {
        app->onChipEnded = [this](const ChipOutcome& outcome) { told.push_back({outcome, lastLine()}); };
        fakes.ports[0].open("/dev/ttyUSB0");
        app->channels[0].portName = "/dev/ttyUSB0";
        app->channels[0].identified = true;
        app->state.channelCount = 4;
    }
    ~ChipOutcomeTest() override { app->onChipEnded = nullptr; }

    // Channel 1 runs a step in `state` with a command in flight; `chained` makes it a piece
    // of the automatic sequence.
    void RunningStep(std::uint8_t state, bool chained = false) {
        ProgrammerChannel& channel = app->channels[0];
        channel.state = state;
        channel.chainedStep = chained;
        BeginChannelOperation(*app, 0, 500, 4);
        CommandInFlight(0);
        fakes.clock.monotonicUs += kStepTookUs;
    }
    void Feed(const Bytes& bytes) { ReceivePortData(*app, 0, bytes.data(), bytes.size()); }
    void TimeOut() {
        app->channels[0].replyCountdown = 1;
        SuperviseChannels(*app);
    }

    std::vector<Told> told;
};

struct EndCase {
    const char* name;
    std::function<void(ChipOutcomeTest&)> run;
    ChipVerdict verdict;
    std::optional<std::uint8_t> status;
    std::string text;      // the outcome's text
    std::string lastLine;  // how the panel's last line ends when the outcome is told
};

const std::vector<EndCase>& EndCases() {
    static const std::vector<EndCase> cases = {
        {"aDownloadThatPasses",
         [](ChipOutcomeTest& t) {
             t.app->settings.nvmWrite = 0;
             t.RunningStep(kStateMainDownload);
             DispatchReply(*t.app, 0, kStatusOk);
             t.QuietLine();
         },
         ChipVerdict::Passed, 0, "数据下载成功！", "Channel 1: 数据下载成功！"},
        {"aStatusOfTheProgrammer",
         [](ChipOutcomeTest& t) {
             t.RunningStep(kStateErase);
             DispatchReply(*t.app, 0, kStatusFlashError);
         },
         ChipVerdict::Failed, kStatusFlashError, "Flash Memory错误！", "Channel 1: Flash Memory错误！"},
        {"aTimeOut",
         [](ChipOutcomeTest& t) {
             t.RunningStep(kStateBlankCheck);
             t.TimeOut();
         },
         ChipVerdict::TimedOut, std::nullopt, "芯片 1 ：操作超时！", "芯片 1 ：操作超时！"},
        {"aHangUp",
         [](ChipOutcomeTest& t) {
             t.RunningStep(kStateProgram);
             HandleHangup(*t.app, 0);
         },
         ChipVerdict::ProgrammerGone, std::nullopt, "Programmer gone: /dev/ttyUSB0 hung up.",
         "Channel 1: Programmer gone: /dev/ttyUSB0 hung up."},
        {"aNewSearch",
         [](ChipOutcomeTest& t) {
             t.RunningStep(kStateVerify);
             SearchProgrammers(*t.app);
         },
         ChipVerdict::Abandoned, std::nullopt, "操作被中止：重新查找设备！", "Channel 1: 操作被中止：重新查找设备！"},
        {"aHangUpWhileTheVerdictWaitsForAQuietLine",
         [](ChipOutcomeTest& t) {
             t.RunningStep(kStateErase);
             DispatchReply(*t.app, 0, kStatusOk);  // the verdict waits for a quiet line
             HandleHangup(*t.app, 0);
         },
         ChipVerdict::ProgrammerGone, std::nullopt, "Programmer gone: /dev/ttyUSB0 hung up.",
         "Channel 1: Programmer gone: /dev/ttyUSB0 hung up."},
        {"anOffLineStart",
         [](ChipOutcomeTest& t) {
             t.RunningStep(kStateProgram);
             StartOperation(*t.app, Operation::Offline, t.app->settings);
         },
         ChipVerdict::Abandoned, std::nullopt, "操作被中止：脱机烧写！", "Channel 1: 操作被中止：脱机烧写！"},
        {"aTimeOutThenALateReply",
         [](ChipOutcomeTest& t) {
             t.RunningStep(kStateBlankCheck);
             t.TimeOut();
             t.Feed(Wire(testing::StatusReply(kStatusOk)));
         },
         ChipVerdict::TimedOut, std::nullopt, "芯片 1 ：操作超时！", "芯片 1 ：操作超时！"},
        {"aReplyOutOfStep",
         [](ChipOutcomeTest& t) {
             t.RunningStep(kStateErase);
             t.app->channels[0].watch.replyDue = false;
             EXPECT_FALSE(TakeReply(*t.app, 0));
         },
         ChipVerdict::Failed, std::nullopt, "Line out of step: a reply came when none was due",
         "Channel 1: Line out of step: a reply came when none was due"},
        {"aSequenceAskedToStop",
         [](ChipOutcomeTest& t) {
             t.RunningStep(kStateBlankCheck, true);
             t.app->state.stopSequencesWith = "interrupted";
             DispatchReply(*t.app, 0, kStatusOk);  // blank: the sequence would program next
         },
         ChipVerdict::Abandoned, std::nullopt, "interrupted", "Channel 1: interrupted"},
        {"aBoxsOwnChipThatPassed",
         [](ChipOutcomeTest& t) {
             t.fakes.clock.monotonicUs += 20 * kStepTookUs;  // no chip in the socket meanwhile
             t.Feed(Wire(testing::Progress(kStepInitInterface, 0, 0, 100)));
             t.fakes.clock.monotonicUs += kStepTookUs;
             t.Feed(Wire(testing::Progress(0xF0, kStatusChipPassed, 0, 0)));
         },
         ChipVerdict::Passed, kStatusChipPassed, "Progrmming Completed : Successed !",
         ">---------- Total OK Number is : 1, NG is 0 ----------"},
        {"aBoxsOwnChipThatFailed",
         [](ChipOutcomeTest& t) {
             t.Feed(Wire(testing::Progress(kStepInitInterface, 0, 0, 100)));
             t.fakes.clock.monotonicUs += kStepTookUs;
             t.Feed(Wire(testing::Progress(0xF0, kStatusNoResponse, 0, 0)));
         },
         ChipVerdict::Failed, kStatusNoResponse, "Progrmming Completed : Failed : Error=0x0B!",
         ">---------- Total OK Number is : 1, NG is 1 ----------"},
    };
    return cases;
}

TEST_F(ChipOutcomeTest, everyEndIsToldOnceAfterItsLastLineWithWhatItEndedWith) {
    for (const EndCase& c : EndCases()) {
        told.clear();
        c.run(*this);
        // Nothing later tells it again: not a quiet line, not the reply allowance running out.
        for (int tick = 0; tick < 600; ++tick) SuperviseChannels(*app);
        ASSERT_EQ(told.size(), 1u) << c.name;
        const ChipOutcome& outcome = told[0].outcome;
        EXPECT_EQ(outcome.verdict, c.verdict) << c.name;
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_EQ(outcome.text, c.text) << c.name;
        EXPECT_EQ(outcome.channel, 0) << c.name;
        EXPECT_EQ(outcome.port, "/dev/ttyUSB0") << c.name;
        const std::string& line = told[0].lastLine;
        ASSERT_GE(line.size(), c.lastLine.size()) << c.name << ": " << line;
        EXPECT_EQ(line.substr(line.size() - c.lastLine.size()), c.lastLine) << c.name;
        // From the command's start, or for a box's own chip from its first report.
        EXPECT_GE(outcome.elapsedMicroseconds, kStepTookUs) << c.name;
        EXPECT_LT(outcome.elapsedMicroseconds, 2 * kStepTookUs) << c.name;
        // Ready for the next case: the line open, the box identified again.
        if (!fakes.ports[0].isOpen()) fakes.ports[0].open("/dev/ttyUSB0");
        app->channels[0].identified = true;
        app->channels[0].probeCountdown = 0;
        app->channels[0].notAnswering = false;
        app->state.stopSequencesWith.clear();
    }
}

// Pieces are the automatic sequence's chips with a verdict: a chip given up, or whose
// programmer went away, is neither passed nor failed and leaves the yield.
TEST_F(ChipOutcomeTest, onlyAutomaticChipsWithAVerdictAreInTheYield) {
    const std::vector<std::function<void()>> ends = {
        [&] { DispatchReply(*app, 0, kStatusFlashError); },  // failed
        [&] { TimeOut(); },                                    // timed out: failed too
        [&] { HandleHangup(*app, 0); },                        // programmer gone
        [&] { AbandonRunningStep(*app, 0, "given up"); },      // abandoned
    };
    for (const auto& end : ends) {
        if (!fakes.ports[0].isOpen()) fakes.ports[0].open("/dev/ttyUSB0");
        app->channels[0].identified = true;
        app->channels[0].probeCountdown = 0;
        RunningStep(kStateErase, true);
        end();
    }
    RunningStep(kStateErase, false);  // a lone erase is no piece
    DispatchReply(*app, 0, kStatusFlashError);

    ASSERT_EQ(told.size(), 5u);
    EXPECT_TRUE(told[0].outcome.piece && told[3].outcome.piece);
    EXPECT_FALSE(told[4].outcome.piece);
    const ShiftCounts counts = CountShift(*app);
    EXPECT_EQ(counts.passed, 0u);
    EXPECT_EQ(counts.failed, 2u);
    EXPECT_EQ(counts.abandoned, 2u);
    EXPECT_EQ(counts.yield, "0.0%");
    AbandonRunningStep(*app, 0, "no step: nothing told");
    EXPECT_EQ(told.size(), 5u);
}

// A step whose first write fails ends inside its start: its chip has that one end, under
// the command's operation, and the channel carries the operation no further.
TEST_F(ChipOutcomeTest, aStepEndingInsideItsStartIsToldOnceUnderItsOperation) {
    app->state.chipSelected = true;
    fakes.ports[0].failWrites = true;
    StartOperation(*app, Operation::Erase, app->settings);
    for (int tick = 0; tick < 600; ++tick) SuperviseChannels(*app);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].outcome.operation, Operation::Erase);
    EXPECT_EQ(told[0].outcome.verdict, ChipVerdict::Failed);
    EXPECT_EQ(told[0].outcome.status, kStatusSerialError);
    EXPECT_EQ(app->channels[0].operation, Operation::None);
}

TEST(ChipVerdictRule, aStepsEndAndABoxsReportDecideTheVerdict) {
    EXPECT_EQ(StepVerdict(StepEnd::Passed, false), ChipVerdict::Passed);
    EXPECT_EQ(StepVerdict(StepEnd::Failed, false), ChipVerdict::Failed);
    EXPECT_EQ(StepVerdict(StepEnd::Failed, true), ChipVerdict::TimedOut);
    EXPECT_EQ(StepVerdict(StepEnd::Abandoned, true), ChipVerdict::Abandoned);
    EXPECT_EQ(StepVerdict(StepEnd::ProgrammerGone, false), ChipVerdict::ProgrammerGone);
    // A box's report passes a chip with its own status only; 0 there is no pass.
    EXPECT_EQ(CompletionVerdict(kStatusChipPassed), ChipVerdict::Passed);
    EXPECT_EQ(CompletionVerdict(kStatusOk), ChipVerdict::Failed);
    EXPECT_EQ(CompletionVerdict(kStatusNoResponse), ChipVerdict::Failed);
    // A step's status of 6 (acknowledged) is no pass of a step.
    EXPECT_EQ(StepEndOfStatus(kStatusOk), StepEnd::Passed);
    EXPECT_EQ(StepEndOfStatus(kStatusChipPassed), StepEnd::Failed);
}

}  // namespace
}  // namespace tavrel
