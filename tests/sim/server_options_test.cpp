/*
 * Feeds argument lists to ParseServerCommandLine and checks the options or the error that comes
 * back. Lines that must be accepted go through Parse, which expects an empty error and hands on
 * the options; lines that must be refused call the parser directly, because there the error is the
 * result. Several lists depend on the order of their arguments, since --box binds to what follows
 * it. The UID test also passes the parsed box UIDs on to ChipUidOf, so it ties the command line to
 * the chips' identities.
 */
#include "server_options.h"

#include <gtest/gtest.h>

#include <set>

namespace tavrel::sim {
namespace {

// EXPECT is used because gtest's ASSERT macros need a function returning void. A refused line is
// therefore reported here, and the calling test still goes on with whatever options came back.
ServerOptions Parse(std::vector<std::string> args) {
    const ParsedCommandLine parsed = ParseServerCommandLine(args);
    EXPECT_EQ(parsed.error, "");
    return parsed.options;
}

// --box covers just the one option right after it. --silent reaches box 1 alone and --status box 2
// alone, while --block-ms and --seed, which also stand after --box 2, apply to all three boxes
// again.
TEST(ServerOptions, boxOptions_applyToEveryBoxOrOnlyToTheBoxNamedBefore) {
    const ServerOptions o = Parse({"--count", "3", "--link-dir", "/tmp/x", "--corrupt", "0.25", "--box", "1",
                                   "--silent", "--box", "2", "--status", "0x2C", "--block-ms", "5", "--seed", "40"});
    ASSERT_EQ(o.boxes.size(), 3u);
    for (int box = 0; box < 3; ++box) {
        const ProgrammerConfig& c = o.boxes[box];
        EXPECT_DOUBLE_EQ(c.faults.corruptChecksum, 0.25);
        EXPECT_EQ(c.faults.silent, box == 1);
        EXPECT_EQ(c.faults.chipStatus, box == 2 ? std::optional<std::uint8_t>(44) : std::nullopt);
        EXPECT_EQ(c.faults.blockMs, 5u);
        // One seed on the line gives each box its own: 40, 41 and 42.
        EXPECT_EQ(c.seed, 40u + box);
    }
    EXPECT_NE(o.boxes[0].uid, o.boxes[1].uid);
}

// Every chip has its own UID, predictable from the seed: per box, per seed and per chip.
TEST(ServerOptions, eachBoxsChipsHaveUidsOfTheirOwnFromTheSeed) {
    const ServerOptions a = Parse({"--count", "2", "--link-dir", "d", "--seed", "7"});
    // Neighbouring seeds are the hard case: box 1 of seed 7 and box 0 of seed 8 both get the
    // config seed 8, yet their UIDs must still differ.
    const ServerOptions b = Parse({"--count", "2", "--link-dir", "d", "--seed", "8"});
    EXPECT_EQ(a.boxes[1].uid, FirstChipUid(7, 1));
    EXPECT_EQ(a.boxes[1].uid[6], 1);
    std::set<ChipUidBytes> uids;
    for (const ServerOptions* o : {&a, &b})
        for (const ProgrammerConfig& box : o->boxes)
            for (std::uint32_t chip : {0u, 1u, 255u, 256u}) uids.insert(ChipUidOf(box.uid, chip));
    // 2 seeds x 2 boxes x 4 chips make 16; a single collision would shrink the set. Chips 255 and
    // 256 cross a byte boundary, so a chip number cut to one byte would make 256 collide with 0.
    EXPECT_EQ(uids.size(), 16u);
    // The chip number ends the UID high byte first: 0x1FF puts 0x01 in byte 10 and 0xFF in byte
    // 11.
    EXPECT_EQ(ChipUidOf(a.boxes[0].uid, 0x1FF)[11], 0xFF);
    EXPECT_EQ(ChipUidOf(a.boxes[0].uid, 0x1FF)[10], 0x01);
}

// --version comes before --identity here and still changes its text, so the token can be replaced
// only once the identity is known. Box 0 turns V0.9 into V1.0; box 1 has no version of its own and
// keeps V0.9.
TEST(ServerOptions, versionReplacesTheTokenOfWhicheverIdentityApplies) {
    const ServerOptions o = Parse({"--box", "0", "--version", "V1.0", "--count", "2", "--link-dir", "d", "--identity",
                                   "Tavrel200X V0.9, 2020", "--box", "1", "--jq"});
    EXPECT_EQ(o.boxes[0].identity, "Tavrel200X V1.0, 2020");
    EXPECT_EQ(o.boxes[1].identity, "Tavrel200X V0.9, 2020");
    EXPECT_FALSE(o.boxes[0].upgradeMarker);
    EXPECT_TRUE(o.boxes[1].upgradeMarker);
}

TEST(ServerOptions, everyFaultAndPacingOptionIsRead) {
    const ServerOptions o = Parse({"--count", "1", "--link-dir", "d", "--baud", "1000000", "--silent-after", "3",
                                   "--garbage", "--split", "7", "--hangup-after", "4", "--progress",
                                   "--standalone-interval", "250", "--standalone-chips", "6", "--fail-rate", "0.5", "--protect", "19",
                                   "--hangup-mid-frame", "5", "--junk-delimiters", "--late-duplicate",
                                   "--status-for-data", "--chip-digest", "0x3000", "--new-chip-after-auto",
                                   "--uid-status", "11", "--uid-bytes", "5", "--uid-silent"});
    EXPECT_EQ(o.baud, 1000000u);
    EXPECT_EQ(o.chipDigestBytes, 0x3000u);
    const ProgrammerConfig& c = o.boxes[0];
    // The three counters get different values (silent-after 3, hangup-after 4, hangup-mid-frame
    // 5), so one that lands in another's field shows up.
    EXPECT_EQ(c.faults.silentAfter, 3u);
    EXPECT_TRUE(c.faults.garbage);
    EXPECT_EQ(c.faults.splitChunk, 7u);
    EXPECT_EQ(c.faults.hangupAfter, 4u);
    EXPECT_TRUE(c.progressDuringCommands);
    EXPECT_EQ(c.standaloneIntervalMs, 250u);
    EXPECT_EQ(c.standaloneChips, 6u);
    EXPECT_DOUBLE_EQ(c.standaloneFailRate, 0.5);
    EXPECT_EQ(c.protection, 19);
    EXPECT_EQ(c.faults.hangupMidFrameAfter, 5u);
    EXPECT_TRUE(c.faults.delimiterJunk);
    EXPECT_TRUE(c.faults.lateDuplicate);
    EXPECT_TRUE(c.faults.statusForData);
    EXPECT_TRUE(c.newChipAfterAuto);
    EXPECT_EQ(c.faults.uidStatus, 11u);
    EXPECT_EQ(c.faults.uidBytes, 5u);
    EXPECT_TRUE(c.faults.uidSilent);
}

TEST(ServerOptions, randomFaultsPerBoxAndReconnectDelayAreRead) {
    const ServerOptions o = Parse({"--count", "2", "--link-dir", "d", "--reconnect-ms", "300", "--adapter-latency-ms",
                                   "16", "--box", "1", "--random-faults", "0.25"});
    EXPECT_EQ(o.reconnectMs, 300u);
    EXPECT_EQ(o.adapterLatencyMs, 16u);
    // Box 0 shows the default: without the option the rate is zero.
    EXPECT_DOUBLE_EQ(o.boxes[0].faults.randomFaultRate, 0.0);
    EXPECT_DOUBLE_EQ(o.boxes[1].faults.randomFaultRate, 0.25);
}

TEST(ServerOptions, firmwareWriting_needsNoBoxes) {
    const ServerOptions o = Parse({"--write-firmware", "f.FWR", "--firmware-version", "V2.2", "--firmware-end", "0x17FF"});
    EXPECT_EQ(o.firmwareFile, "f.FWR");
    EXPECT_EQ(o.firmwareVersion, "V2.2");
    EXPECT_EQ(o.firmwareEnd, 0x17FF);
}

TEST(ServerOptions, badLines_areRefusedWithAReason) {
    // Boxes count from zero, so with --count 2 the index 2 is the first one refused. A status must
    // fit in a byte, which makes 256 the first value too large.
    const std::vector<std::vector<std::string>> bad = {
        {"--link-dir", "d"},                                      // no count
        {"--count", "2"},                                         // no link dir
        {"--count", "9", "--link-dir", "d"},                      // too many boxes
        {"--count", "0", "--link-dir", "d"},
        {"--count", "2", "--link-dir", "d", "--box", "2", "--silent"},  // no such box
        {"--count", "2", "--link-dir", "d", "--box", "0"},        // --box with nothing after
        {"--count", "2", "--link-dir", "d", "--box", "0", "--baud", "9600"},  // not a box option
        {"--count", "1", "--link-dir", "d", "--corrupt", "1.5"},
        {"--count", "1", "--link-dir", "d", "--status", "256"},
        {"--count", "1", "--link-dir", "d", "--split", "0"},
        {"--count", "1", "--link-dir", "d", "--block-ms", "-3"},
        {"--count", "1", "--link-dir", "d", "--block-ms"},
        {"--count", "1", "--link-dir", "d", "--frobnicate"},
        {"--write-firmware", "f.FWR"},                            // no version
        {"--write-firmware", "f.FWR", "--firmware-version", "V1", "--firmware-end", "0x0FFF"},
    };
    for (const auto& args : bad) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        // Any non-empty error passes; the wording is left free. The joined arguments tell which
        // entry failed.
        EXPECT_NE(ParseServerCommandLine(args).error, "") << line;
    }
}

}  // namespace
}  // namespace tavrel::sim
