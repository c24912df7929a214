// Which reply answers which command: duplicated replies that stay on the line, driven
// through the real receive path by the simulator's faults. A reply names no command, so
// a duplicate taken for an answer shifts every later one by a block; no such step may
// pass a chip, and no shifted read may reach the image.

#include <gtest/gtest.h>

#include <vector>

#include "chips/catalogue.h"
#include "codec/protocol_codes.h"
#include "engine/operations.h"
#include "engine/port_discovery.h"
#include "engine/receive_path.h"
#include "engine/reply_discipline.h"
#include "engine/supervision.h"
#include "host_on_bench.h"
#include "shell/chip_selection.h"
#include "wire.h"

namespace tavrel::sim {
namespace {

constexpr const char* kOutOfStep = "Line out of step";
constexpr std::size_t kBlock = 4096;
constexpr std::size_t kFlash = 128 * 1024;  // SC32F52128LF1G: 32 blocks
// With a box that takes longer per block than the wire needs for one, an in-process line
// stands for a real one: every reply comes no sooner than a 4 KB command's wire time.
constexpr std::uint32_t kWireLikeBlockMs = 50;

// How the box's line carries replies: in no time (a pty, or in-process), or timed by its
// wire; the box's time per command is chosen so that a duplicate lands inside the step.
struct LineKind {
    const char* name;
    bool wireTimed;
    std::uint32_t blockMs;
};
constexpr LineKind kLines[] = {{"untimed line", false, 5}, {"wire-timed line", true, kWireLikeBlockMs}};

class DuplicatedReplies : public ::testing::Test {
protected:
    // One box found, a 128 KB part chosen and the image set; then the box's faults.
    void Start(const LineKind& line, FaultModes faults, std::uint8_t (*imageByte)(std::size_t)) {
        host = std::make_unique<HostOnBench>(std::vector<ProgrammerConfig>(1));
        SearchProgrammers(app());
        host->pump();
        ASSERT_TRUE(app().channels[0].identified);
        host->bench.port(0).setTimedByWire(line.wireTimed);
        const auto part = FindPart("SC32F52128LF1G");
        ASSERT_TRUE(part.has_value());
        ChoosePart(app(), part->family, part->index);
        ASSERT_EQ(app().chip.FlashKB * 1024u, kFlash);
        for (std::size_t i = 0; i < kFlash; ++i) app().images.MainFlashImage[i] = imageByte(i);
        app().state.fileLoaded = true;
        faults.blockMs = line.blockMs;
        box().config().faults = faults;
    }
    void RunToEnd() {
        for (int t = 0; t < 3000 && app().channels[0].busy; ++t) host->run(10);
        host->run(1000);  // late bytes still arrive
    }
    App& app() { return *host->app; }
    SimulatedProgrammer& box() { return host->bench.programmer(0); }
    std::vector<std::uint8_t> ChipFlash() {
        std::vector<std::uint8_t> flash(kFlash);
        box().chip().flash.read(0, flash.data(), flash.size());
        return flash;
    }
    bool PanelHas(const std::string& text) const {
        for (const std::string_view line : host->app->panel.lines())
            if (line.find(text) != std::string_view::npos) return true;
        return false;
    }
    // The channel's step ended failed and out of step, never with the success text.
    void ExpectOutOfStep(const LineKind& line, const char* successText) {
        const ProgrammerChannel& channel = app().channels[0];
        EXPECT_FALSE(channel.busy) << line.name;
        EXPECT_TRUE(channel.lastStepFailed) << line.name << ": " << channel.lastMessage;
        EXPECT_FALSE(PanelHas(successText)) << line.name;
        // On a wire the first duplicate is too early for the command then in flight.
        if (line.wireTimed) {
            EXPECT_TRUE(PanelHas("sooner than the line can carry")) << line.name;
        }
    }
    std::unique_ptr<HostOnBench> host;
};

std::uint8_t Distinct(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + i / kBlock); }
// Every 4 KB block alike: a reply shifted by a block compares equal.
std::uint8_t Repeating(std::size_t i) { return static_cast<std::uint8_t>((i % kBlock) * 13 + 1); }

// Duplicates and a line that drops after 28 of the 32 blocks: the duplicates make up the
// count of replies, and the chip never got its last blocks.
TEST_F(DuplicatedReplies, programWithADroppingLine_neverPassesAChipMissingBlocks) {
    for (const LineKind& line : kLines) {
        Start(line, {.hangupAfter = 1 + 28, .lateDuplicate = true}, Distinct);
        app().main.SpdBtnProg.click();
        RunToEnd();
        ExpectOutOfStep(line, "编程操作成功！");
        EXPECT_NE(ChipFlash(), std::vector<std::uint8_t>(app().images.MainFlashImage.begin(),
                                                         app().images.MainFlashImage.begin() + kFlash));
    }
}

// The chip holds the image but for its last 4 KB; shifted comparisons of alike blocks
// would all agree, and the last block would never be compared.
TEST_F(DuplicatedReplies, verifyOfAChipWithAWrongLastBlock_neverPasses) {
    for (const LineKind& line : kLines) {
        Start(line, {.lateDuplicate = true}, Repeating);
        box().chip().flash.write(0, app().images.MainFlashImage.data(), kFlash);
        const std::vector<std::uint8_t> wrong(kBlock, 0x00);
        box().chip().flash.write(kFlash - kBlock, wrong.data(), wrong.size());
        app().main.SpdBtnVerify.click();
        RunToEnd();
        ExpectOutOfStep(line, "Main Flash数据校验成功！");
    }
}

// A download's boxes go on to program chips by themselves: one holding 31 of 32 blocks
// must neither pass nor be sent off line.
TEST_F(DuplicatedReplies, downloadWithADroppingLine_neitherPassesNorRestartsTheBox) {
    for (const LineKind& line : kLines) {
        Start(line, {.hangupAfter = 1 + 1 + 31, .lateDuplicate = true}, Distinct);
        app().main.ChkBoxNVM.setChecked(false);
        app().main.SpdBtnDownLoad.click();
        RunToEnd();
        ExpectOutOfStep(line, "数据下载成功！");
        EXPECT_FALSE(box().standalone()) << line.name;
    }
}

// A read that was out of step leaves the image as it was; a clean read stores each block
// once, at its own address.
TEST_F(DuplicatedReplies, readFlash_takesNoShiftedImageAndStoresEachBlockAtItsAddress) {
    for (const LineKind& line : kLines) {
        for (const bool duplicates : {true, false}) {
            Start(line, {.lateDuplicate = duplicates}, Repeating);
            std::vector<std::uint8_t> chip(kFlash);
            for (std::size_t i = 0; i < kFlash; ++i) chip[i] = Distinct(i);
            box().chip().flash.write(0, chip.data(), chip.size());
            const std::vector<std::uint8_t> before(app().images.MainFlashImage.begin(),
                                                   app().images.MainFlashImage.begin() + kFlash);
            app().main.ReadChipMemory1.click();
            RunToEnd();
            const std::vector<std::uint8_t> image(app().images.MainFlashImage.begin(),
                                                  app().images.MainFlashImage.begin() + kFlash);
            if (duplicates) {
                ExpectOutOfStep(line, "Main Flash读取成功！");
                EXPECT_EQ(image, before) << line.name;
            } else {
                EXPECT_FALSE(app().channels[0].lastStepFailed) << line.name << ": " << app().channels[0].lastMessage;
                EXPECT_EQ(image, chip) << line.name;
            }
        }
    }
}

// A healthy line is never out of step: on a wire-timed line every reply comes after its
// wire time, and progress reports before the replies are no replies.
TEST_F(DuplicatedReplies, healthyWireTimedLine_passesTheAutomaticSequence) {
    Start(kLines[1], {}, Distinct);
    box().config().progressDuringCommands = true;
    app().main.AutoSpdBtn.click();
    RunToEnd();
    const ProgrammerChannel& channel = app().channels[0];
    EXPECT_FALSE(channel.lastStepFailed) << channel.lastMessage;
    EXPECT_FALSE(PanelHas(kOutOfStep));
    EXPECT_EQ(ChipFlash(), std::vector<std::uint8_t>(app().images.MainFlashImage.begin(),
                                                     app().images.MainFlashImage.begin() + kFlash));
}

// ---- the discipline on hand-made replies to a box that says nothing itself -------------

class HandMadeReplies : public DuplicatedReplies {
protected:
    void SetUp() override {
        Start(kLines[0], {.silent = true}, Distinct);
        host->fakes.clock.monotonicSource = nullptr;  // time moves only as the test says
    }
    void Receive(const testing::Bytes& bytes) { ReceivePortData(app(), 0, bytes.data(), bytes.size()); }
    void Wait(std::uint64_t ms) {
        for (std::uint64_t t = 0; t < ms; t += 10) {
            host->fakes.clock.monotonicUs += 10'000;
            SuperviseChannels(app());
        }
    }
    const testing::Bytes ok = testing::Wire(testing::StatusReply(0));
};

// Two replies in one read: the second was on hand before the next block was written.
TEST_F(HandMadeReplies, aReplyReceivedBeforeItsCommandWasWritten_isNoAnswer) {
    app().main.SpdBtnProg.click();
    Receive(testing::Concat({ok, ok}));
    EXPECT_FALSE(app().channels[0].busy);
    EXPECT_TRUE(app().channels[0].lastStepFailed);
    EXPECT_TRUE(PanelHas("came before its command was written"));
    EXPECT_EQ(app().channels[0].lastMessage.rfind(kOutOfStep, 0), 0u);
}

// The verdict waits for a quiet line, as long as the box took for its answer and more;
// progress reports meanwhile are no replies, and the wait is no time-out however the
// reply clock stood.
TEST_F(HandMadeReplies, theVerdictWaitsForAQuietLine_andAReplyInTheWaitFailsTheStep) {
    for (const bool extraReply : {false, true}) {
        SetUp();
        app().main.SpdBtnBlankChk.click();
        host->fakes.clock.monotonicUs += 12'000;  // the box answers in 12 ms: about 12 ms of quiet
        Receive(ok);
        Wait(10);
        EXPECT_TRUE(app().channels[0].busy) << "the verdict came before the line was quiet";
        Receive(testing::Wire(testing::Progress(kStepBlankCheck, 0, 0, 100)));
        app().channels[0].replyCountdown = 1;  // data sets it again; the wait must not run it out
        if (extraReply) Receive(ok);
        Wait(30);
        const ProgrammerChannel& channel = app().channels[0];
        EXPECT_FALSE(channel.busy);
        EXPECT_FALSE(channel.lastTimedOut);
        EXPECT_EQ(channel.lastStepFailed, extraReply) << channel.lastMessage;
        EXPECT_EQ(PanelHas("芯片为空！"), !extraReply);
    }
}

// A download goes on from its main flash to its NVM block without waiting for a quiet
// line. A duplicate taken for the last main block's answer makes the real one the NVM
// block's: the step's only reply then says nothing of how long the box takes, and the
// verdict must still wait as long as the box took for a block before it.
TEST_F(HandMadeReplies, aShiftIntoTheNvmDownload_waitsForTheBoxsRealAnswer) {
    host->bench.port(0).setTimedByWire(true);
    app().main.ChkBoxNVM.setVisible(true);
    app().main.ChkBoxNVM.setChecked(true);
    app().main.SpdBtnDownLoad.click();
    ProgrammerChannel& channel = app().channels[0];
    ASSERT_TRUE(channel.busy);
    ASSERT_EQ(app().settings.nvmWrite, 1);
    constexpr std::uint64_t kOwnUs = 50'000;  // the box's own time for every command
    auto wire = [&](bool least) {
        return (least ? LeastWireMicroseconds : NominalWireMicroseconds)(channel.watch.commandBytes, ok.size());
    };
    auto answerAt = [&](std::uint64_t atUs) {
        host->fakes.clock.monotonicUs = atUs;
        Receive(ok);
    };
    while (channel.busy && !(channel.state == kStateMainDownload && channel.blockIndex + 4 >= channel.blockEnd))
        answerAt(channel.watch.writtenAtUs + wire(false) + kOwnUs);
    ASSERT_TRUE(channel.busy);
    // The last main block: a copy of the block before's answer, as soon as the wire allows.
    const std::uint64_t lastWritten = channel.watch.writtenAtUs;
    const std::uint64_t realAnswer = lastWritten + wire(false) + kOwnUs;
    answerAt(lastWritten + wire(true) + 1'000);
    ASSERT_EQ(channel.state, kStateNvmDownload);
    answerAt(realAnswer);  // taken for the NVM block's
    // The box answers the NVM block only after its own time for it: until then, no verdict.
    Wait(40);
    EXPECT_TRUE(channel.busy) << channel.lastMessage;
    answerAt(host->fakes.clock.monotonicUs + 10'000);
    Wait(100);
    EXPECT_TRUE(channel.lastStepFailed) << channel.lastMessage;
    EXPECT_FALSE(PanelHas("数据下载成功！"));
}

// A duplicate that fills the wire delays the real reply behind it by the reply's own
// wire time: a 4 KB read answer starts right after the duplicate taken for it but is
// whole only some 45 ms later, however quickly the box works.
TEST_F(HandMadeReplies, aDuplicateOfAReadReply_delaysTheRealOneByItsWireTime) {
    host->bench.port(0).setTimedByWire(true);
    app().main.ReadChipMemory1.click();
    ProgrammerChannel& channel = app().channels[0];
    ASSERT_TRUE(channel.busy);
    const testing::Bytes block = testing::Wire(testing::ReplyFrameBytes(testing::Bytes(kBlock, 0x5A)));
    const std::uint64_t replyWireUs = NominalWireMicroseconds(0, block.size());
    constexpr std::uint64_t kOwnUs = 2'000;  // a box that reads a block quickly
    auto answerAt = [&](std::uint64_t atUs) {
        host->fakes.clock.monotonicUs = atUs;
        Receive(block);
    };
    while (channel.busy && channel.blockIndex + 4 < channel.blockEnd)
        answerAt(channel.watch.writtenAtUs + NominalWireMicroseconds(channel.watch.commandBytes, block.size()) + kOwnUs);
    ASSERT_TRUE(channel.busy);
    // The block before's answer again, as soon as the wire allows; the real one follows it.
    const std::uint64_t duplicateAt =
        channel.watch.writtenAtUs + LeastWireMicroseconds(channel.watch.commandBytes, block.size()) + 1'000;
    answerAt(duplicateAt);
    const std::size_t firstPacket = 64;
    host->fakes.clock.monotonicUs = duplicateAt + 1'000;
    ReceivePortData(app(), 0, block.data(), firstPacket);
    Wait(40);
    EXPECT_TRUE(channel.busy) << channel.lastMessage;
    host->fakes.clock.monotonicUs = duplicateAt + replyWireUs;
    ReceivePortData(app(), 0, block.data() + firstPacket, block.size() - firstPacket);
    Wait(100);
    EXPECT_TRUE(channel.lastStepFailed) << channel.lastMessage;
    EXPECT_FALSE(PanelHas("Main Flash读取成功！"));
}

}  // namespace
}  // namespace tavrel::sim
