// The named fault modes, each seen from the host's end of the in-process line.

#include <gtest/gtest.h>

#include <algorithm>

#include "host_script.h"

namespace tavrel::sim::testing {
namespace {

// Gives a simulated programmer one fault, or a random mix of them, sends it host commands and
// checks what reaches the host's end. WithFaults builds the box's config, HostLine joins the box,
// its port and a listener, and the listener cuts the received bytes into frames. A pump hands over
// what is already due, while a reply held back for device time needs advance. Frames are given out
// once: a later takeFrames returns just those that came since the last one.
ProgrammerConfig WithFaults(const FaultModes& faults) {
    ProgrammerConfig config;
    config.faults = faults;
    return config;
}

// Sends the handshake and `commands` blank checks, one at a time, and keeps all it gets.
std::vector<Bytes> Converse(HostLine& line, int commands) {
    line.send(kHandshake);
    // With the handshake ahead of them, three commands make four frames, so a box that answers
    // everything gives four replies.
    for (int i = 0; i < commands; ++i) line.send(ChipOp(kOpBlankCheck, Part{}));
    line.port.advance(1000);
    return line.listener.takeFrames();
}

TEST(FaultModes, silence_answersNothingOrOnlyTheFirstFrames) {
    // A silentAfter of 0 is a real limit and not "off": not even the handshake gets a reply. A
    // limit of 9 is never reached by the four frames sent, so all four are answered.
    const struct {
        const char* what;
        FaultModes faults;
        std::size_t replies;
    } cases[] = {
        {"silent", {.silent = true}, 0},
        {"silent after 0", {.silentAfter = 0}, 0},
        {"silent after 2", {.silentAfter = 2}, 2},
        {"silent after 9", {.silentAfter = 9}, 4},
    };
    for (const auto& c : cases) {
        HostLine line(WithFaults(c.faults));
        EXPECT_EQ(Converse(line, 3).size(), c.replies) << c.what;
        // A silent box must stay connected, or the host would see a dropped line instead of a
        // missing answer.
        EXPECT_FALSE(line.box.hungUp()) << c.what;
    }
}

TEST(FaultModes, corruptChecksum_makesCheckReplyReport35) {
    HostLine line(WithFaults({.corruptChecksum = 1.0}));
    // One reply is a bare status and the other carries a 4096-byte block, so the bad sum is seen
    // on both a short and a long frame.
    for (const Bytes& frame : {ChipOp(kOpBlankCheck, Part{}), ReadBlock(kCmdReadMainBlock, 0, Part{})}) {
        const Bytes reply = line.exchange(frame);
        EXPECT_EQ(CheckReply(reply.data(), reply.size()), kReplyBadChecksum);
    }
}

TEST(FaultModes, corruptChecksumByChance_followsTheSeed) {
    auto pattern = [](std::uint64_t seed) {
        ProgrammerConfig config = WithFaults({.corruptChecksum = 0.5});
        config.seed = seed;
        // A new line for each call starts the box's random draws afresh from the seed; a shared
        // one would carry on from where the last pattern ended.
        HostLine line(config);
        std::string bad;
        for (int i = 0; i < 40; ++i) {
            const Bytes reply = line.exchange(ChipOp(kOpBlankCheck, Part{}));
            bad += CheckReply(reply.data(), reply.size()) == kReplyBadChecksum ? 'x' : '.';
        }
        return bad;
    };
    const std::string first = pattern(7);
    EXPECT_EQ(pattern(7), first);
    // At a chance of one half, both letters must turn up among the 40 replies. The seed is fixed,
    // so the outcome is the same on each run.
    EXPECT_NE(first.find('x'), std::string::npos);
    EXPECT_NE(first.find('.'), std::string::npos);
}

TEST(FaultModes, garbageBetweenFrames_isSkippedByTheHostsCut) {
    HostLine line(WithFaults({.garbage = true}));
    line.send(kHandshake);
    line.send(ReadBlock(kCmdReadMainBlock, 0, Part{}));
    line.send(ChipOp(kOpBlankCheck, Part{}));
    line.port.pump();
    // Copied before takeFrames below, because the search for stray bytes needs the raw stream and
    // not the cut frames.
    const Bytes stream = line.listener.received;

    // Something other than delimiters and trailers lies outside the frames...
    bool inside = false, stray = false;
    // Delimiters work in pairs here: the first turns inside on, the next turns it off. In a run of
    // delimiter, data, delimiter, trailer, 0x41, only the last byte counts as stray.
    for (std::uint8_t b : stream) {
        if (b == LinkFrame::kDelimiter) inside = !inside;
        else if (!inside && b != LinkFrame::kTrailerByte) stray = true;
    }
    EXPECT_TRUE(stray);
    // ...and every frame still decodes and checks.
    const auto frames = line.listener.takeFrames();
    // Replies keep the order of the commands, so index 1 is the block read, whose data is all 0xFF
    // on a fresh chip.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(ReplyData(frames[1]), Bytes(4096, 0xFF));
    for (const Bytes& f : frames) EXPECT_NE(CheckReply(f.data(), f.size()), kReplyBadChecksum);
}

TEST(FaultModes, splitReplies_arriveInSmallPiecesAndReassemble) {
    HostLine line(WithFaults({.splitChunk = 5}));
    line.send(ReadBlock(kCmdReadMainBlock, 0, Part{}));
    line.port.pump();
    // The block's 4096 data bytes alone need 820 pieces of at most 5 bytes, so fewer than 800
    // events would mean that replies were not split.
    EXPECT_GT(line.listener.eventSizes.size(), 800u);
    for (std::size_t size : line.listener.eventSizes) EXPECT_LE(size, 5u);
    const auto frames = line.listener.takeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(CheckReply(frames[0].data(), frames[0].size()), 0);
    EXPECT_EQ(ReplyData(frames[0]), Bytes(4096, 0xFF));
}

TEST(FaultModes, hangupAfterK_dropsTheLineAfterTheKthReply) {
    // The second box has no faults; it is there to show that one box hanging up leaves the other
    // on the bench.
    SimulatedBench bench({WithFaults({.hangupAfter = 2}), ProgrammerConfig{}});
    RecordingListener listener;
    SimulatedPort& port = bench.port(0);
    port.setListener(&listener);
    ASSERT_TRUE(port.open("/dev/ttyVCP0"));
    // Each handshake is pumped through before the next, so both replies arrive and the hangup
    // comes after the second one.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(port.write(kHandshake.data(), kHandshake.size()));
        bench.pump();
    }
    EXPECT_EQ(listener.takeFrames().size(), 2u);
    EXPECT_EQ(listener.hangups, 1);
    EXPECT_FALSE(port.write(kHandshake.data(), kHandshake.size()));
    bench.advance(1000);
    EXPECT_EQ(listener.hangups, 1);  // reported once

    // Closing and opening again does not bring the box back: its port is gone from the list and
    // refuses to open.
    port.close();
    EXPECT_FALSE(port.open("/dev/ttyVCP0"));
    EXPECT_EQ(bench.listPorts(), std::vector<std::string>{"/dev/ttyVCP1"});
}

TEST(FaultModes, fixedStatus_failsChipOperationsButNotDownloads) {
    HostLine line(WithFaults({.chipStatus = 44}));
    EXPECT_EQ(line.status(ChipOp(kOpBlankCheck, Part{})), 44);
    EXPECT_EQ(line.status(ProgramBlock(0, Part{}, Bytes(4096, 0))), 44);
    // A read answered with a status only: the host must not take it for data.
    const Bytes reply = line.exchange(ReadBlock(kCmdReadMainBlock, 0, Part{}));
    // The length field at offset 6 says 2, room for a status and no block data, which is how a
    // refused read differs from a good one.
    EXPECT_EQ(ReadU16(&reply[6]), 2);
    EXPECT_EQ(CheckReply(reply.data(), reply.size()), 44);
    // The fixed status applies to work on the chip. A download still answers 0, so the host gets
    // past it and meets the fault at the chip.
    EXPECT_EQ(line.status(Command(kCmdMainDownload, 0, Bytes(4096, 0))), 0);
}

TEST(FaultModes, deviceTime_holdsEachReplyUntilTimeHasPassed) {
    HostLine line(WithFaults({.blockMs = 20}));
    line.send(ChipOp(kOpBlankCheck, Part{}));
    line.send(ChipOp(kOpErase, Part{}));  // queued behind the first
    // No time has passed yet, so nothing is due, though both commands are already with the box.
    EXPECT_EQ(line.port.pump(), 0u);
    EXPECT_EQ(line.box.msUntilNextEvent(), 20u);
    EXPECT_EQ(line.port.advance(19), 0u);
    EXPECT_EQ(line.port.advance(1), 1u);
    // The second command's 20 ms start when the first is done, so its reply is due at 40 ms and
    // not at 20. At 39 ms there is still nothing.
    EXPECT_EQ(line.port.advance(19), 0u);
    EXPECT_EQ(line.port.advance(1), 1u);
    EXPECT_FALSE(line.box.msUntilNextEvent().has_value());
}

TEST(ProgressDuringCommands, reportsComeBeforeTheReplyWithValidSums) {
    ProgrammerConfig config;
    config.progressDuringCommands = true;
    config.faults.blockMs = 10;
    HostLine line(config);
    const Part part;  // 32 KB: 8 blocks

    line.send(ProgramBlock(12, part, Bytes(4096, 0)));
    line.port.pump();
    auto frames = line.listener.takeFrames();
    ASSERT_EQ(frames.size(), 1u);  // the report at once, the reply after the device time
    // Kept as a copy because frames is filled again further down with the reply.
    const Bytes progress = frames[0];
    ASSERT_TRUE(IsProgress(progress));
    EXPECT_TRUE(ProgressFrameIntact(progress.data(), progress.size()));
    EXPECT_EQ(progress[1], kStepProgramMain);
    // Block number 12 is reported as position 3, four numbers to each 4096-byte block (12 / 4),
    // out of 32 KB / 4 KB = 8.
    EXPECT_EQ(ReadU16(&progress[3]), 3);
    EXPECT_EQ(ReadU16(&progress[5]), 8);
    line.port.advance(10);
    frames = line.listener.takeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(CheckReply(frames[0].data(), frames[0].size()), 0);

    const struct {
        Bytes frame;
        std::uint8_t step;
    } steps[] = {
        {ChipOp(kOpBlankCheck, part), kStepBlankCheck},
        {ChipOp(kOpErase, part), kStepErase},
        {ReadBlock(kCmdReadMainBlock, 0, part), kStepVerifyMain},
        {ReadBlock(kCmdReadNvmBlock, 0, part), kStepVerifyNvm},
        {OptionWrite(part, Bytes(128, 0)), kStepOptionBytes},
    };
    // Waiting the full 10 ms before looking puts both frames in one batch, so their order can be
    // checked: the report first, then the reply.
    for (const auto& s : steps) {
        line.send(s.frame);
        line.port.advance(10);
        frames = line.listener.takeFrames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_TRUE(ProgressFrameIntact(frames[0].data(), frames[0].size()));
        EXPECT_EQ(frames[0][1], s.step);
        EXPECT_FALSE(IsProgress(frames[1]));
    }
}

// The soak's mix: every host frame but the search meets one fault drawn by the seed, and
// each one drawn is tallied by kind until the line drops.
TEST(FaultModes, randomMix_leavesTheSearchAloneAndTalliesEveryFaultDrawn) {
    auto run = [](std::uint64_t seed) {
        ProgrammerConfig config = WithFaults({.randomFaultRate = 1.0});
        config.seed = seed;
        HostLine line(config);
        line.send(kHandshake);
        line.port.pump();
        const std::vector<Bytes> identity = line.listener.takeFrames();
        // At a fault rate of 1.0 the search is still answered by one frame, so it was left alone.
        // EXPECT is used because ASSERT cannot stand in a lambda that returns a value.
        EXPECT_EQ(identity.size(), 1u);
        // A write the port refuses meets its fault there and never reaches the box.
        std::uint32_t attempts = 0;
        // The limit of 500 ends the loop should no hangup be drawn; the hangup count below then
        // fails instead of the test running forever.
        while (!line.box.hungUp() && attempts < 500) {
            line.trySend(ChipOp(kOpBlankCheck, Part{}));
            line.port.advance(100);
            ++attempts;
        }
        const auto& faults = line.box.tally().faults;
        std::uint32_t tallied = 0;
        for (std::uint32_t n : faults) tallied += n;
        EXPECT_EQ(tallied, attempts);
        // The loop stops at the first hangup, whichever of the two kinds it is, so together they
        // count exactly one.
        EXPECT_EQ(faults[static_cast<std::size_t>(RandomFault::Hangup)] +
                      faults[static_cast<std::size_t>(RandomFault::HangupMidFrame)],
                  1u);
        return line.box.tally().faults;
    };
    const auto first = run(11);
    EXPECT_EQ(run(11), first);
    // A run ends at its first hangup and may miss some kinds, so the tallies of 40 seeds are added
    // up before each kind is required.
    std::array<std::uint32_t, kRandomFaultKinds> seen{};
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        const auto faults = run(seed);
        for (std::size_t kind = 0; kind < kRandomFaultKinds; ++kind) seen[kind] += faults[kind];
    }
    for (std::size_t kind = 0; kind < kRandomFaultKinds; ++kind)
        EXPECT_GT(seen[kind], 0u) << RandomFaultName(static_cast<RandomFault>(kind));
}

}  // namespace
}  // namespace tavrel::sim::testing
