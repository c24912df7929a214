// The firmware upgrade: its masked blocks, its run block by block, the command that
// starts it and the file read at start-up.

#include "engine/firmware_upgrade.h"

#include <gtest/gtest.h>

#include "codec/firmware_file.h"
#include "link_fixture.h"
#include "temp_dir.h"
#include "wire.h"

namespace tavrel {
namespace {

using testing::Bytes;
using testing::DecodeStream;
using testing::FirmwareBody;
using testing::FirmwareFile;
using testing::IdentityReply;
using testing::Link;

// Recovers the 2048 image bytes' significant groups from a block frame.
Bytes UnmaskBlock(const Bytes& frame) {
    // The masking word is in bytes 2 and 3, the masked image starts at 8 and a second area of
    // equal length at 2056 (8 + 2048). An image byte is the XOR of both areas and half of the
    // word: the low half for the first and third byte of a group, the high half for the second.
    const std::uint16_t w = ReadU16(frame.data() + 2);
    Bytes image;
    for (std::size_t i = 0; i < 2048; i += 4) {
        image.push_back(static_cast<std::uint8_t>(frame[8 + i] ^ frame[2056 + i] ^ (w & 0xFF)));
        image.push_back(static_cast<std::uint8_t>(frame[8 + i + 1] ^ frame[2056 + i + 1] ^ (w >> 8)));
        image.push_back(static_cast<std::uint8_t>(frame[8 + i + 2] ^ frame[2056 + i + 2] ^ (w & 0xFF)));
        // The fourth byte of a group is equal in both areas and is not returned, so 2048 bytes on
        // the wire give 512 * 3 = 1536 in the result.
        EXPECT_EQ(frame[8 + i + 3] ^ frame[2056 + i + 3], 0);
    }
    return image;
}

TEST_F(Link, firmwareBlocksUnmaskToTheImage) {
    ASSERT_TRUE(ParseFirmwareFile(FirmwareFile("V1.2", 0x2FFF, FirmwareBody(12288)), app->firmware));
    fakes.ports[0].open("/dev/x");
    // Sent twice, because the header bytes 2 to 5 must differ between two sends of one block while
    // both frames still unmask to the same image.
    SendFirmwareBlock(*app, 0, 3);
    SendFirmwareBlock(*app, 0, 3);
    const auto frames = DecodeStream(fakes.ports[0].written);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].size(), 4138u);
    EXPECT_EQ(frames[0][1], 0x0C);
    EXPECT_NE(Bytes(frames[0].begin() + 2, frames[0].begin() + 6), Bytes(frames[1].begin() + 2, frames[1].begin() + 6));
    Bytes expected;
    // Block 3 covers 3 * 2048 = 6144 up to 8191; the fourth byte of each group is left out to
    // match UnmaskBlock.
    for (std::size_t i = 6144; i < 8192; i += 4) expected.insert(expected.end(), {app->firmware.image[i], app->firmware.image[i + 1], app->firmware.image[i + 2]});
    EXPECT_EQ(UnmaskBlock(frames[0]), expected);
    EXPECT_EQ(UnmaskBlock(frames[1]), expected);
}

TEST_F(Link, upgradeRunsBlockByBlockAndFinishes) {
    LoadFirmware("V1.1", 0x17FF);  // two blocks
    fakes.ports[2].open("/dev/x");
    StartFirmwareUpgrade(*app, 2);
    EXPECT_EQ(lastLine(), "> 14:03:22 开始升级编程器固件......");
    EXPECT_TRUE(app->channels[2].busy);
    EXPECT_EQ(app->main.Gauges[2].maximum(), 2);
    // The start sends the first block, this reply brings the second block and the next reply the
    // closing frame: two replies, three frames.
    Reply(2, testing::StatusReply(99));  // the status is not evaluated
    Reply(2, testing::StatusReply(0));
    const auto frames = DecodeStream(fakes.ports[2].written);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1][1], 0x04);
    EXPECT_EQ(Bytes(frames[2].begin(), frames[2].begin() + 10),
              (Bytes{0xBD, 0x00, 0x52, 0x53, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}));
    EXPECT_EQ(lastLine(), "> 14:03:22 Firmware 1 Upgrade Completed!");
    // The reply to the last block already ends the run; no answer to the closing frame is awaited.
    EXPECT_FALSE(app->channels[2].busy);
    EXPECT_FALSE(app->channels[2].upgrading);
    EXPECT_TRUE(app->channels[2].identified);
}

TEST_F(Link, upgradeCommandNeedsAFileAndProgrammers) {
    // At this click both the file and the programmers are missing, and only the file is reported,
    // so the file is checked first.
    app->main.DoFirmwareUpgrade1.click();
    LoadFirmware("V1.1");
    app->main.DoFirmwareUpgrade1.click();
    ASSERT_EQ(fakes.prompts.shown.size(), 2u);
    EXPECT_EQ(fakes.prompts.shown[0].text, "Firmware文件没有找到，请确认！");
    EXPECT_EQ(fakes.prompts.shown[1].text, "No Device is Connected!");
}

// The boxes found need not be the first channels; one refused for older firmware is the
// very one an upgrade is for. A port that is not there and a silent box are left alone.
TEST_F(Link, upgradeCommandTakesEveryFoundBoxAndTheOlderOnes) {
    LoadFirmware("V1.1");
    fakes.ports[0].failOpen = true;
    Search({"/dev/a", "/dev/b", "/dev/c", "/dev/d"});
    // Channel 1 matches the file's version and is found; channel 2 is older and refused by the
    // search, yet the click upgrades both.
    Reply(1, IdentityReply("Tavrel200KCP V1.1", false));
    Reply(2, IdentityReply("Tavrel200KCP V1.0", false));
    app->main.DoFirmwareUpgrade1.click();
    EXPECT_TRUE(fakes.prompts.shown.empty());
    EXPECT_NE(app->channels[0].state, kStateFirmwareUpgrade);
    EXPECT_EQ(app->channels[1].state, kStateFirmwareUpgrade);
    EXPECT_EQ(app->channels[2].state, kStateFirmwareUpgrade);
    EXPECT_NE(app->channels[3].state, kStateFirmwareUpgrade);
}

TEST_F(Link, startupReadsTheFirmwareFileOfTheWorkingFolder) {
    testing::TempDir dir;
    dir.write("TavrelSCX.FWR", FirmwareFile("V3.0", 0x1000, FirmwareBody(2048)));
    // A separate App with its own fake platform goes through start-up here, apart from the
    // fixture's app.
    testing::FakePlatform platform;
    App fresh(platform.platform);
    FormShow(fresh, {"/proc/self/tavrel200", {}, dir.path().string()});
    EXPECT_TRUE(fresh.state.firmwareFileValid);
    EXPECT_EQ(fresh.firmware.version, "V3.0");
    EXPECT_TRUE(platform.prompts.shown.empty());
}

}  // namespace
}  // namespace tavrel
