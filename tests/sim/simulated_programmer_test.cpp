/*
 * Plays the host against a simulated programmer: commands go in through a simulated port and the
 * replies are compared with what a real exchange should give. Most tests use a HostLine, which
 * brings the box, the port and a recording listener together; status() and data() run one command
 * and return its outcome, while sendRaw(), pump() and takeFrames() give control over the bytes and
 * the moment of delivery. Written commands bring no reply to the listener until the port is
 * pumped. Tests also reach into line.box to compare its stored state with what the replies claim.
 */
#include "simulated_programmer.h"

#include <gtest/gtest.h>

#include <string>

#include "host_script.h"
#include "engine/port_discovery.h"

namespace tavrel::sim::testing {
namespace {

// Takes the text from byte 28 up to the first byte outside 0x20 to 0x7F, or to the end of the
// reply; a reply of 28 bytes or fewer gives an empty string. It ignores the length field, so it
// checks the text independently of the engine's function of the same name.
std::string IdentityText(const Bytes& reply) {
    std::string text;
    for (std::size_t i = 28; i < reply.size() && reply[i] >= 0x20 && reply[i] <= 0x7F; ++i)
        text.push_back(static_cast<char>(reply[i]));
    return text;
}

TEST(IdentityReply, handshake_carriesSignatureTextAndOptionalMarker) {
    for (const bool marker : {false, true}) {
        SCOPED_TRACE(marker ? "with JQ" : "without JQ");
        ProgrammerConfig config;
        config.identity = "Tavrel200KCP V2.1, 2026";
        config.upgradeMarker = marker;
        HostLine line(config);
        const Bytes reply = line.exchange(kHandshake);

        // Must stop the test on failure, since the fixed offsets below are read without further
        // checks.
        ASSERT_GE(reply.size(), 28u + config.identity.size());
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 3), (Bytes{0xA3, 0xA5, 0x35}));
        // The identity has 23 characters, so a length of 22 is the smallest that passes.
        const std::uint16_t length = ReadU16(&reply[6]);
        EXPECT_GE(length, 1);
        // The host reads the text up to L + 1 bytes from byte 28.
        EXPECT_GE(length + 1u, config.identity.size());
        EXPECT_EQ(IdentityText(reply), config.identity);
        // The qualified name is needed: unqualified, the call would find the helper above.
        EXPECT_EQ(tavrel::IdentityText(reply.data(), reply.size()), config.identity);  // as the host reads it
        EXPECT_EQ(reply[8], marker ? 'J' : 0);
        EXPECT_EQ(reply[9], marker ? 'Q' : 0);
        EXPECT_EQ(CheckReply(reply.data(), reply.size()), 0);
        // Only the identity text was configured, so the version must have been taken out of it.
        EXPECT_EQ(line.box.firmwareVersion(), "V2.1");
    }
}

// gtest builds a new fixture for each test, so nothing that one test programs, protects or
// configures carries over to the next.
class HostSession : public ::testing::Test {
protected:
    Part part;  // 32 KB at 0x08000000
    HostLine line;
};

TEST_F(HostSession, download_keepsConfigurationAndImagesForStandaloneWork) {
    SerialSettings sn;
    sn.enabled = true;
    sn.address = 0x08007FF0;
    sn.value = 0x00ABCDEF;
    sn.increment = 3;
    EXPECT_EQ(line.status(ConfigDownload(OfflineRecord(part, sn))), 0);
    const Bytes first = Pattern(4096, 1), second = Pattern(4096, 2);
    EXPECT_EQ(line.status(Command(kCmdMainDownload, 0, first)), 0);
    // Block indices count in KB: index 4 is byte offset 4096, directly after the first block. The
    // 8192 bytes read from offset 0 below confirm it.
    EXPECT_EQ(line.status(Command(kCmdMainDownload, 4, second)), 0);
    const Bytes nvm = Pattern(4096, 3);
    EXPECT_EQ(line.status(Command(kCmdNvmDownload, 0, nvm)), 0);

    // Looks at the box itself, because a zero status alone would not prove that the record and
    // images were kept.
    const auto& config = line.box.standaloneConfig();
    ASSERT_TRUE(config.has_value());
    EXPECT_TRUE(config->snEnabled);
    EXPECT_EQ(config->snAddress, 0x08007FF0u);
    EXPECT_EQ(config->snValue, 0x00ABCDEFu);
    EXPECT_EQ(config->snIncrement, 3);
    EXPECT_EQ(config->settings.flashKB, 32);
    EXPECT_EQ(config->settings.flashStart, 0x08000000u);
    EXPECT_EQ(config->chipName, "CPT2816QN24-A1");
    Bytes kept(8192);
    ASSERT_TRUE(line.box.downloadedMain().read(0, kept.data(), kept.size()));
    EXPECT_EQ(kept, Join({first, second}));
    kept.resize(4096);
    ASSERT_TRUE(line.box.downloadedNvm().read(0, kept.data(), kept.size()));
    EXPECT_EQ(kept, nvm);
}

TEST_F(HostSession, programThenReadBack_returnsWhatWasWritten) {
    EXPECT_EQ(line.status(ChipOp(kOpBlankCheck, part)), 0);
    std::vector<Bytes> blocks;
    // With 32 KB the indices run 0, 4 and so on to 28, which makes eight blocks; index / 4 later
    // finds the expected one. The pattern argument changes with the index, so that a block stored
    // in the wrong place can be noticed.
    for (std::uint16_t index = 0; index < part.flashKB; index += 4) {
        blocks.push_back(Pattern(4096, index + 10u));
        EXPECT_EQ(line.status(ProgramBlock(index, part, blocks.back())), 0) << "block " << index;
    }
    const Bytes nvm = Pattern(4096, 99);
    EXPECT_EQ(line.status(NvmWriteBlock(0, part, nvm)), 0);
    // The same check that returned 0 above must now fail, which proves that it looks at the
    // memory.
    EXPECT_EQ(line.status(ChipOp(kOpBlankCheck, part)), kStatusNotBlank);

    for (std::uint16_t index = 0; index < part.flashKB; index += 4)
        EXPECT_EQ(line.data(ReadBlock(kCmdReadMainBlock, index, part)), blocks[index / 4]) << "block " << index;
    EXPECT_EQ(line.data(ReadBlock(kCmdReadNvmBlock, 0, part)), nvm);

    // A memory read names chip addresses, in flash or in the NVM area.
    const Bytes dump = line.data(MemoryRead(part, part.flashStart + 4096 + 0x10, 64));
    // The address lies 0x10 into the second 4 KB block, so the 64 bytes are blocks[1] from 0x10 up
    // to, but not including, 0x50.
    EXPECT_EQ(dump, Bytes(blocks[1].begin() + 0x10, blocks[1].begin() + 0x50));
    EXPECT_EQ(line.data(MemoryRead(part, part.nvmStart + 8, 32)), Bytes(nvm.begin() + 8, nvm.begin() + 40));
    // Shorter than a row: still one row, so the reply cannot pass for a status.
    EXPECT_EQ(line.data(MemoryRead(part, part.flashStart, 1)).size(), 16u);

    EXPECT_EQ(line.status(ChipOp(kOpErase, part)), 0);
    EXPECT_EQ(line.status(ChipOp(kOpBlankCheck, part)), 0);
    // Erased flash reads as 0xFF. Index 4 held a pattern before the erase.
    EXPECT_EQ(line.data(ReadBlock(kCmdReadMainBlock, 4, part)), Bytes(4096, 0xFF));
}

TEST_F(HostSession, optionBytesAndChipId_readBackAsStored) {
    const Bytes options = Pattern(128, 5);
    EXPECT_EQ(line.status(OptionWrite(part, options)), 0);
    const Bytes read = line.data(ChipOp(kOpReadOption, part));
    // The reply may be longer than the 128 option bytes; only the leading 128 are compared.
    ASSERT_GE(read.size(), 128u);
    EXPECT_EQ(Bytes(read.begin(), read.begin() + 128), options);

    const Bytes uid = line.data(ChipOp(kOpReadChipId, part));
    EXPECT_EQ(uid, Bytes(line.box.chip().uid.begin(), line.box.chip().uid.end()));
    EXPECT_EQ(uid.size(), 12u);
}

TEST_F(HostSession, protectedChip_refusesWorkUntilErased) {
    // The protection code itself comes back as the status, for a blank check, a program and a read
    // alike. Erase is the one command here that still works, and it clears the protection, so the
    // blank check after it returns 0.
    line.box.chip().protection = 19;
    EXPECT_EQ(line.status(ChipOp(kOpBlankCheck, part)), 19);
    EXPECT_EQ(line.status(ProgramBlock(0, part, Bytes(4096, 0))), 19);
    EXPECT_EQ(line.status(ReadBlock(kCmdReadMainBlock, 0, part)), 19);
    EXPECT_EQ(line.status(ChipOp(kOpErase, part)), 0);
    EXPECT_EQ(line.status(ChipOp(kOpBlankCheck, part)), 0);
}

TEST_F(HostSession, successStatus_isTheConfiguredAcknowledgement) {
    // Changed on a box already built: the next commands must pick it up and answer 6 instead of 0.
    line.box.config().successStatus = kStatusAcknowledged;
    EXPECT_EQ(line.status(ChipOp(kOpErase, part)), 6);
    EXPECT_EQ(line.status(ProgramBlock(0, part, Bytes(4096, 1))), 6);
}

TEST_F(HostSession, malformedOrUnknownCommands_getOneStatusReplyEach) {
    Bytes badCrc = ChipOp(kOpBlankCheck, part);
    badCrc.back() ^= 0x01;
    Bytes badLetters = OfflineRecord(part);
    badLetters[0] = 'X';
    // The record carries two checks, and the byte sum also covers the CRC, so the CRC must be
    // written first. With both recomputed, the wrong letter is the one thing left to refuse.
    WriteU16(&badLetters[508], FrameCrc(badLetters.data(), 0, 507));
    WriteU16(&badLetters[510], ByteSum16(badLetters.data(), 0, 509));
    Bytes badRecordSum = OfflineRecord(part);
    // Changes the stored sum alone; ConfigDownload then wraps the damaged record, so the fault
    // sits inside the frame's payload.
    badRecordSum[511] ^= 0x10;
    Bytes restartWithoutTag = Restart();
    restartWithoutTag[2] = 'X';
    // Without a fresh CRC the frame would fail its checksum and the tag would never be tested.
    WriteU16(&restartWithoutTag[10], FrameCrc(restartWithoutTag.data(), 0, 9));

    // Limits are probed at the first value outside: a 32 KB part ends with block 28, so 32 is
    // refused, and download index 4096 KB is exactly 4 MiB.
    const struct {
        const char* what;
        Bytes frame;
        int status;
    } cases[] = {
        {"frame checksum wrong", badCrc, kStatusBadChecksum},
        {"unknown command", Command(0x42, 0, Bytes(4, 0)), kStatusUnknownCommand},
        {"unknown sub-command", ChipOp(0x77, part), kStatusUnknownCommand},
        {"restart without its tag", restartWithoutTag, kStatusUnknownCommand},
        {"record letters wrong", ConfigDownload(badLetters), kStatusBadChecksum},
        {"record byte sum wrong", ConfigDownload(badRecordSum), kStatusBadChecksum},
        {"program block too short", Command(kCmdProgramBlock, 0, SettingsBlock(part)), kStatusBadPacket},
        {"block past the part's flash", ProgramBlock(32, part, Bytes(4096, 0)), kStatusOutOfRange},
        {"download past 4 MiB", Command(kCmdMainDownload, 4096, Bytes(4096, 0)), kStatusOutOfRange},
        {"memory read outside the chip", MemoryRead(part, 0x20000000, 16), kStatusOutOfRange},
        {"memory read too long", MemoryRead(part, part.flashStart, 8192), kStatusOutOfRange},
    };
    for (const auto& c : cases) EXPECT_EQ(line.status(c.frame), c.status) << c.what;
    // Neither refused record may leave a configuration behind.
    EXPECT_FALSE(line.box.standaloneConfig().has_value());

    // A frame with a broken escape still gets its one reply.
    line.sendRaw({0xC0, 0x93, 0xDB, 0x41, 1, 2, 3, 4, 5, 6, 7, 8, 0xC0});
    line.port.pump();
    const auto frames = line.listener.takeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(CheckReply(frames[0].data(), frames[0].size()), kStatusBadPacket);
}

// A command may arrive in any number of pieces, so the receiver must keep its state between
// writes.
TEST(Receive, hostBytesInAnySplit_giveTheSameReplies) {
    const Part part;
    const Bytes block = Pattern(4096, 7);
    // With the host's trailer and a doubled opener, as a real line may carry them.
    const Bytes stream = Join({kHandshake, Wire(ProgramBlock(0, part, block)), Bytes{0xC0},
                               Wire(ReadBlock(kCmdReadMainBlock, 0, part))});
    std::vector<Bytes> expected;
    {
        HostLine whole;
        whole.sendRaw(stream);
        whole.port.pump();
        expected = whole.listener.takeFrames();
        // Three commands, three replies: the extra 0xC0 makes an empty frame, which must not be
        // answered.
        ASSERT_EQ(expected.size(), 3u);
        EXPECT_EQ(ReplyData(expected[2]), block);
    }
    // A piece of 1 cuts at every possible place, even inside an escape pair; 1000 cuts a 4 KB
    // block several times. Each size gets a new box, so an earlier run's flash contents cannot
    // help.
    for (const std::size_t piece : {1u, 2u, 7u, 1000u}) {
        SCOPED_TRACE(piece);
        HostLine line;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            const std::size_t n = std::min(piece, stream.size() - at);
            ASSERT_TRUE(line.port.write(stream.data() + at, n));
        }
        line.port.pump();
        EXPECT_EQ(line.listener.takeFrames(), expected);
    }
}

TEST(SimulatedPort, opensOnlyItsOwnNameAndDeliversOnlyWhenPumped) {
    SimulatedProgrammer box;
    SimulatedPort port(box, "/tmp/sim/ttyVCP0");
    RecordingListener listener;
    port.setListener(&listener);
    EXPECT_FALSE(port.open("/tmp/sim/ttyVCP1"));
    EXPECT_FALSE(port.lastError().empty());
    EXPECT_FALSE(port.write(kHandshake.data(), kHandshake.size()));  // closed
    ASSERT_TRUE(port.open("/tmp/sim/ttyVCP0"));
    // An empty write is refused even on an open port.
    EXPECT_FALSE(port.write(kHandshake.data(), 0));

    ASSERT_TRUE(port.write(kHandshake.data(), kHandshake.size()));
    EXPECT_TRUE(listener.received.empty());
    // pump returns the number of replies it delivered.
    EXPECT_EQ(port.pump(), 1u);
    EXPECT_EQ(listener.takeFrames().size(), 1u);

    // A reply that comes due while the port is closed is lost, not delivered later.
    ASSERT_TRUE(port.write(kHandshake.data(), kHandshake.size()));
    port.close();
    EXPECT_EQ(port.pump(), 0u);
    ASSERT_TRUE(port.open("/tmp/sim/ttyVCP0"));
    EXPECT_EQ(port.pump(), 0u);
}

// The host writes its next command from inside the data event; pump keeps going.
class ChainingHost final : public SerialPortListener {
public:
    // Keeps a reference to the port, so the port must outlive this object.
    ChainingHost(SimulatedPort& port, Part part) : port_(port), part_(part) {}
    int replies = 0;
    void onPortData(const std::uint8_t* bytes, std::size_t count) override {
        // Decodes each event by itself and keeps no bytes between calls, so a frame must arrive
        // whole in one event.
        for (const Bytes& frame : DecodeStream(Bytes(bytes, bytes + count))) {
            EXPECT_EQ(CheckReply(frame.data(), frame.size()), 0);
            // Replies 1, 2 and 3 send blocks 4, 8 and 12; the fourth reply sends nothing and ends
            // the chain.
            if (++replies < 4) {
                const Bytes next = Wire(ProgramBlock(static_cast<std::uint16_t>(replies * 4), part_, Bytes(4096, 0x11)));
                port_.write(next.data(), next.size());
            }
        }
    }
    void onPortError(int) override {}
    void onPortHangup() override {}

private:
    SimulatedPort& port_;
    Part part_;
};

TEST(SimulatedPort, pump_deliversRepliesToCommandsWrittenDuringDelivery) {
    SimulatedProgrammer box;
    SimulatedPort port(box, "p");
    ChainingHost host(port, Part{});
    port.setListener(&host);
    ASSERT_TRUE(port.open("p"));
    const Bytes first = Wire(ProgramBlock(0, Part{}, Bytes(4096, 0x11)));
    port.write(first.data(), first.size());
    // One call delivers all four: the reply to the first block and those to the three written
    // during delivery.
    EXPECT_EQ(port.pump(), 4u);
    EXPECT_EQ(host.replies, 4);
}

}  // namespace
}  // namespace tavrel::sim::testing
