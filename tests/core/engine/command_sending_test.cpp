// The command frames as they reach the port, and a write that fails.

#include "engine/command_sending.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "codec/protocol_codes.h"
#include "link_fixture.h"
#include "wire.h"

namespace tavrel {
namespace {

using testing::Bytes;
using testing::DecodeStream;
using testing::Link;

// A command whose write fails inside the starter ends its step right there, and the
// automatic sequence leaves no chain behind on the idle channel.
TEST_F(Link, aFailedWriteEndsTheStepThatSentIt) {
    SelectPart("LKS32MC088C8Tx");
    int ends = 0;
    // Adding the negated flag counts only outcomes that are not standalone, so a second report of
    // the same ending would make the total 2.
    app->onChipEnded = [&ends](const ChipOutcome& outcome) { ends += !outcome.standalone(); };
    app->channels[0].identified = true;
    fakes.ports[0].open("/dev/ttyUSB0");
    // The port is opened first and stays open, so what fails is the write itself and not a missing
    // connection.
    fakes.ports[0].failWrites = true;
    app->state.fileLoaded = true;
    app->main.AutoSpdBtn.click();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(app->channels[0].busy);
    EXPECT_FALSE(app->channels[0].chainedStep);
    EXPECT_TRUE(app->channels[0].lastStepFailed);
}

// Each test starts with a part selected, port 0 open and its record of written bytes empty, so
// whatever is decoded afterwards came from the test's own commands.
class Commands : public Link {
protected:
    void SetUp() override {
        SelectPart("LKS32MC088C8Tx");
        fakes.ports[0].open("/dev/ttyUSB0");
        fakes.ports[0].written.clear();
    }
    // Returns the one frame sent since the last call and clears the port's record, so commands can
    // be sent and checked in turn. A wrong frame count fails the test but does not stop it; with
    // no frame at all the result is empty, so check the size before indexing.
    Bytes Only() {
        const auto frames = DecodeStream(Sent(0));
        EXPECT_EQ(frames.size(), 1u);
        fakes.ports[0].written.clear();
        return frames.empty() ? Bytes() : frames[0];
    }
    // The last argument of FrameCrc is the index of the last byte covered, not a length. In a
    // 12-byte frame the checksum covers bytes 0 to 9 and sits in bytes 10 and 11. The frame must
    // have at least three bytes.
    static bool Sealed(const Bytes& frame) {
        return ReadU16(frame.data() + frame.size() - 2) ==
               FrameCrc(frame.data(), 0, static_cast<std::uint32_t>(frame.size() - 3));
    }
};

TEST_F(Commands, restartIsFixed) {
    SendRestart(*app, 0);
    // The raw bytes have to be copied before Only() runs, because that call empties the port's
    // record.
    const Bytes wire = Sent(0);
    const Bytes frame = Only();
    const Bytes head = {0x8A, 0x52, 0x45, 0x53, 0x54, 0xA8, 0x02, 0x00, 0x00, 0x00};
    ASSERT_EQ(frame.size(), 12u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 10), head);
    EXPECT_TRUE(Sealed(frame));
    // The wire form carries the five-byte trailer.
    EXPECT_EQ(Bytes(wire.end() - 5, wire.end()), Bytes(5, 0xFF));
}

TEST_F(Commands, programBlockCarriesItsImageBytes) {
    for (std::size_t i = 0; i < 0x10000; ++i) app->images.MainFlashImage[i] = static_cast<std::uint8_t>(i >> 4);
    SendBlockCommand(*app, 0, kCmdProgramBlock, 8);
    const Bytes frame = Only();
    ASSERT_EQ(frame.size(), 4170u);
    EXPECT_EQ(frame[1], 0x08);
    EXPECT_EQ(frame[2], 0x00);
    EXPECT_EQ(frame[3], 0x0C);
    EXPECT_EQ(frame[4], 0x00);
    EXPECT_EQ(frame[5], app->chip.CatalogIndex);
    // The 4096 image bytes follow a 72-byte head, and the two checksum bytes close the frame: 72 +
    // 4096 + 2 = 4170.
    EXPECT_TRUE(std::equal(frame.begin() + 72, frame.begin() + 72 + 4096, app->images.MainFlashImage.begin() + 8192));
    EXPECT_TRUE(Sealed(frame));
}

TEST_F(Commands, blockSizesByCommand) {
    const struct {
        std::uint8_t code;
        // Sizes are of the whole decoded frame: 4106 is an 8-byte head, 4096 data bytes and the
        // 2-byte checksum.
        std::size_t size;
    } cases[] = {{kCmdMainDownload, 4106}, {kCmdNvmDownload, 4106}, {kCmdNvmWriteBlock, 4170},
                 {kCmdReadMainBlock, 218}, {kCmdReadNvmBlock, 218}};
    for (const auto& c : cases) {
        SendBlockCommand(*app, 0, c.code, 0);
        EXPECT_EQ(Only().size(), c.size) << int(c.code);
    }
    // Marks the last byte of the block, so the check below also shows that the data reaches index
    // 4103, right before the checksum.
    app->images.NvmImage[4095] = 0x42;
    SendBlockCommand(*app, 0, kCmdNvmDownload, 0);
    EXPECT_EQ(Only()[8 + 4095], 0x42);  // NVM block 0 is the NVM image from its start
    SendChipOperation(*app, 0, kOpWriteOption);
    EXPECT_EQ(Only().size(), 202u);
    SendChipOperation(*app, 0, kOpBlankCheck);
    EXPECT_EQ(Only().size(), 218u);
}

TEST_F(Commands, readMemoryIsSealedAfterItsAddressAndLength) {
    app->readAddress = {0x00001230, 256};
    SendReadMemory(*app, 0);
    const Bytes frame = Only();
    ASSERT_EQ(frame.size(), 74u);
    EXPECT_EQ(ReadU16(frame.data() + 1), kOpReadMemory);
    // The address goes low byte first: 0x1230 is sent as 0x30, then 0x12.
    EXPECT_EQ(frame[56], 0x30);
    EXPECT_EQ(frame[57], 0x12);
    EXPECT_EQ(ReadU16(frame.data() + 60), 256);
    EXPECT_TRUE(Sealed(frame));
}

TEST_F(Commands, twoBuildsDifferOnlyInTheRandomByteAndTheChecksum) {
    SendChipOperation(*app, 0, kOpBlankCheck);
    const Bytes one = Only();
    SendChipOperation(*app, 0, kOpBlankCheck);
    const Bytes two = Only();
    ASSERT_EQ(one.size(), two.size());
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < one.size(); ++i)
        if (one[i] != two[i]) differ.push_back(i);
    // Differences are allowed at these places but not required, so the test still passes if both
    // builds draw the same random byte.
    for (std::size_t at : differ) EXPECT_TRUE(at == 8 + 6 || at >= one.size() - 2) << at;
}

TEST_F(Commands, configurationCarriesTwoScrambledCopiesOfTheRecord) {
    app->main.MCUNameEdit.setText("");
    SendConfigDownload(*app, 0);
    Bytes frame = Only();
    ASSERT_EQ(frame.size(), 1034u);
    // Applying the scramble a second time with the same arguments restores the plain payload in
    // place.
    ScrambleConfigPayload(frame.data() + 8, 1024, 0);
    const std::uint8_t* record = frame.data() + 8;
    EXPECT_TRUE(std::equal(record, record + 512, record + 512));
    EXPECT_EQ(Bytes(record, record + 4), (Bytes{'Z', 'W', 'L', 'P'}));
    EXPECT_EQ(ReadU16(record + 508), FrameCrc(record, 0, 507));
    // The byte sum also covers the CRC at 508 and 509, so the CRC must be written before the sum
    // is taken.
    EXPECT_EQ(ReadU16(record + 510), ByteSum16(record, 0, 509));
    Bytes name(16, 0);
    name[0] = '?';
    EXPECT_EQ(Bytes(record + 240, record + 256), name);
    EXPECT_EQ(record[4 + 3], 0x0C);  // the settings block inside the record
    EXPECT_EQ(ReadU16(record + 4 + 20), 64);
}

}  // namespace
}  // namespace tavrel
