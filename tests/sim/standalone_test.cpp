// Stand-alone mode: after the restart the box programs chips by itself and reports.

#include <gtest/gtest.h>

#include "host_script.h"

namespace tavrel::sim::testing {
namespace {

// Milliseconds between chips. The tests move the port's clock with advance(), so they need no real
// waiting.
constexpr std::uint32_t kInterval = 500;

class Standalone : public ::testing::Test {
protected:
    // The interval has to be in the configuration that builds the line, so Config is static and
    // does not depend on members still to be constructed.
    Standalone() : line(Config()) {}

    static ProgrammerConfig Config() {
        ProgrammerConfig config;
        config.standaloneIntervalMs = kInterval;
        return config;
    }

    // Configuration, two main blocks and the restart, as the host's download does.
    void Download(const SerialSettings& sn = {}) {
        ASSERT_EQ(line.status(ConfigDownload(OfflineRecord(part, sn))), 0);
        ASSERT_EQ(line.status(Command(kCmdMainDownload, 0, image0)), 0);
        ASSERT_EQ(line.status(Command(kCmdMainDownload, 4, image1)), 0);
        ASSERT_EQ(line.status(Restart()), 0);
        ASSERT_TRUE(line.box.standalone());
    }

    // The reports of the chips inserted within the next `ms`.
    std::vector<Bytes> Reports(std::uint64_t ms) {
        line.port.advance(ms);
        auto frames = line.listener.takeFrames();
        for (const Bytes& f : frames) {
            EXPECT_TRUE(IsProgress(f));
            EXPECT_TRUE(ProgressFrameIntact(f.data(), f.size()));
        }
        return frames;
    }

    // 8 KB is exactly the two 4 KB images, which is why the program step counts to 2.
    Part part{.flashStart = 0x08000000, .flashKB = 8};
    Bytes image0 = Pattern(4096, 21), image1 = Pattern(4096, 22);
    HostLine line;
};

TEST_F(Standalone, eachInsertedChip_isReportedStepByStepAndProgrammed) {
    Download();
    // Pins the moment of insertion: nothing after 499 ms, the whole chip at 500.
    EXPECT_TRUE(Reports(kInterval - 1).empty());
    const std::vector<Bytes> reports = Reports(1);
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports.front()[1], kStepInitInterface);
    std::vector<std::uint16_t> programCounts;
    for (const Bytes& r : reports)
        if (r[1] == kStepProgramMain) {
            // Bytes 3 and 4 hold the blocks done so far and bytes 5 and 6 the total, so the
            // reports read 0 of 2, then 1 of 2.
            programCounts.push_back(ReadU16(&r[3]));
            EXPECT_EQ(ReadU16(&r[5]), 2);
        }
    EXPECT_EQ(programCounts, (std::vector<std::uint16_t>{0, 1}));
    EXPECT_EQ(reports.back()[1], kStepCompleted);
    EXPECT_EQ(reports.back()[2], kStatusChipPassed);

    Bytes flash(8192);
    line.box.chip().flash.read(0, flash.data(), flash.size());
    EXPECT_EQ(flash, Join({image0, image1}));

    // A second interval brings a second chip without another restart.
    EXPECT_EQ(Reports(kInterval).back()[2], kStatusChipPassed);
    EXPECT_EQ(line.box.standalonePassed(), 2u);
}

// The start value makes the step carry: 0x001234FE + 2 is 0x00123500. In little endian the carry
// shows in the second stored byte, so the addition must be done on the number and not on the bytes
// as stored.
TEST_F(Standalone, serialNumber_isWrittenInItsByteOrderAndAdvances) {
    const struct {
        bool bigEndian;
        Bytes first, second;
    } cases[] = {
        {true, {0x00, 0x12, 0x34, 0xFE}, {0x00, 0x12, 0x35, 0x00}},
        {false, {0xFE, 0x34, 0x12, 0x00}, {0x00, 0x35, 0x12, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bigEndian ? "big endian" : "little endian");
        SerialSettings sn{.enabled = true, .bigEndian = c.bigEndian, .increment = 2, .address = 0x08000100,
                          .value = 0x001234FE};
        // The second case downloads to the same box and expects the same numbers, so a new
        // download must reset the serial number to its start value.
        Download(sn);
        for (const Bytes* expected : {&c.first, &c.second}) {
            Reports(kInterval);
            Bytes stored(4);
            line.box.chip().flash.read(0x100, stored.data(), 4);
            EXPECT_EQ(stored, *expected);
        }
        // Already advanced past the second chip: 0x00123500 + 2.
        EXPECT_EQ(line.box.nextSerialNumber(), 0x00123502u);
        line.exchange(kHandshake);  // back on line for the next case
    }
}

TEST_F(Standalone, failingChips_completeWithTheirFailureStatus) {
    line.box.config().standaloneFailRate = 1.0;
    Download();
    const std::vector<Bytes> reports = Reports(kInterval);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back()[1], kStepCompleted);
    EXPECT_EQ(reports.back()[2], kStatusFlashError);
    EXPECT_EQ(line.box.standaloneFailed(), 1u);

    line.box.config().standaloneFailRate = 0.0;
    // With the failure rate at zero, the configured chip status alone decides the result and is
    // reported unchanged.
    line.box.config().faults.chipStatus = 96;
    EXPECT_EQ(Reports(kInterval).back()[2], 96);
}

TEST_F(Standalone, countLimit_stopsInsertingChips) {
    Download({.countLimitOn = true, .countLimit = 2});
    int completed = 0;
    // Time for ten chips is given, so the limit and not the clock must stop the box at two.
    for (const Bytes& r : Reports(10 * kInterval)) completed += r[1] == kStepCompleted;
    EXPECT_EQ(completed, 2);
    EXPECT_EQ(line.box.standalonePassed(), 2u);
    EXPECT_FALSE(line.box.standalone());

    // Started again before a new download, it programs no chip past its count: the next
    // chip's serial number belongs to the range another box was given.
    EXPECT_EQ(line.status(Restart()), 0);
    EXPECT_TRUE(Reports(10 * kInterval).empty());
    EXPECT_EQ(line.box.standalonePassed(), 2u);
}

TEST_F(Standalone, anyHostFrame_takesTheBoxBackOnLine) {
    Download();
    line.box.config().faults.blockMs = 100;  // a chip's reports spread over time
    line.port.advance(kInterval);            // and a chip is in the works
    // Of the chip's reports only the first is due yet; the others are still waiting when the
    // handshake arrives.
    EXPECT_EQ(line.listener.takeFrames().size(), 1u);
    const Bytes reply = line.exchange(kHandshake);
    // 0xA3 opens an identity reply, so the answer is not a leftover report. The reports still
    // waiting must be dropped too, as the last check shows.
    EXPECT_EQ(reply[0], 0xA3);
    EXPECT_FALSE(line.box.standalone());
    EXPECT_TRUE(Reports(10 * kInterval).empty());
}

TEST(StandaloneWithoutConfiguration, chipsFail) {
    ProgrammerConfig config;
    config.standaloneIntervalMs = 100;
    HostLine line(config);
    // The restart itself succeeds without a configuration; the lack shows only when a chip
    // completes with a status other than passed.
    EXPECT_EQ(line.status(Restart()), 0);
    line.port.advance(100);
    const auto frames = line.listener.takeFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back()[1], kStepCompleted);
    EXPECT_NE(frames.back()[2], kStatusChipPassed);
}

}  // namespace
}  // namespace tavrel::sim::testing
