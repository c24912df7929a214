// Firmware files as the host reads them, and the upgrade of a simulated box.
// The reader below is written from the file rules alone, independent of any loader.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "firmware_file_writer.h"
#include "host_script.h"
#include "seeded_random.h"
#include "temp_dir.h"

namespace tavrel::sim::testing {
namespace {

// Composes firmware files, reads them back with a separate reader, and sends the decoded image to
// a simulated box as an upgrade. ReadFirmwareFile fills a ReadBack and leaves it to the tests to
// judge the magic and checksum flags. FirmwareBlock turns 2048 bytes of the image into one masked
// frame. The upgrade test sends the blocks, then the finish frame, and only then asks the box who
// it is.
struct ReadBack {
    bool magicOk = false;
    bool checksumOk = false;
    std::string version;
    std::uint16_t endAddress = 0;
    std::uint16_t bodyLength = 0;
    Bytes image;
};

// Needs a whole file, since the fixed offsets are read before the size is compared at the end. A
// wrong magic or checksum only clears its flag; the image is decoded all the same, so a test can
// check the two apart.
ReadBack ReadFirmwareFile(const Bytes& file) {
    ReadBack r;
    const std::string magic = "TavFmWr";
    r.magicOk = true;
    for (int i = 0; i < 7; ++i) r.magicOk &= (file[i] ^ kFirmwareMagicKey) == magic[i];
    // The field holds eight bytes, offsets 7 to 14, and a full one has no terminating zero, so the
    // loop also ends at 15, where the key begins.
    for (int i = 7; i < 15 && file[i] != 0; ++i) r.version.push_back(static_cast<char>(file[i]));
    if (!r.version.empty() && r.version[0] != 'V') r.version.clear();
    const std::uint16_t key = ReadU16(&file[15]);
    r.endAddress = ReadU16(&file[17]) ^ key;
    r.bodyLength = ReadU16(&file[23]) ^ key;

    // The file holds 3290 key bytes at offsets 25 to 3314. The rest of the 4096 stay zero, so body
    // bytes that fall on them come through the XOR unchanged.
    std::array<std::uint8_t, 4096> table{};
    std::copy_n(file.begin() + 25, 3290, table.begin());
    // The body is stored in whole 16-byte units: a length of 5 takes 16 bytes and 5000 takes 5008.
    const std::size_t stored = (r.bodyLength + 15u) / 16 * 16;
    r.image.assign(65536, 0);
    std::size_t t = 0, o = 0;
    for (std::size_t done = 0; done < r.bodyLength; done += 16) {
        for (int group = 0; group < 4; ++group, o += 4) {
            const std::uint8_t* b = &file[3315 + o];
            // Bytes 0 and 2 of a group share one key byte, and bytes 1 and 3 share the next. The
            // key index still moves on by four, going back to 0 after 4092.
            r.image[o] = b[0] ^ table[t];
            r.image[o + 1] = b[1] ^ table[t + 1];
            r.image[o + 2] = b[2] ^ table[t];
            r.image[o + 3] = b[3] ^ table[t + 1];
            t = (t == 4092) ? 0 : t + 4;
        }
    }
    std::uint32_t sum = 0;
    const std::size_t checksumAt = 3315 + stored + 876;
    for (std::size_t i = 0; i < checksumAt; ++i) sum += file[i];
    const std::uint32_t storedSum = file[checksumAt] | (file[checksumAt + 1] << 8) | (file[checksumAt + 2] << 16) |
                                    (static_cast<std::uint32_t>(file[checksumAt + 3]) << 24);
    // The size must match too, so a file with extra bytes after the sum does not pass.
    r.checksumOk = file.size() == checksumAt + 4 && storedSum == sum;
    return r;
}

TEST(FirmwareFile, composed_readsBackToImageHeaderAndChecksum) {
    // Sizes off the 16-byte grid, across the key table's wrap at 4 KiB, and the full 64 KiB.
    for (const std::size_t size : {5u, 2048u, 5000u, 16384u, 65536u}) {
        SCOPED_TRACE(size);
        const Bytes image = Pattern(size, static_cast<std::uint32_t>(size));
        SeededRandom random(size);
        const Bytes file = ComposeFirmwareFile("V1.05", 0x2FFF, image, random);
        EXPECT_EQ(file.size(), 3315 + (size + 15) / 16 * 16 + 876 + 4);

        const ReadBack r = ReadFirmwareFile(file);
        EXPECT_TRUE(r.magicOk);
        EXPECT_TRUE(r.checksumOk);
        EXPECT_EQ(r.version, "V1.05");
        EXPECT_EQ(r.endAddress, 0x2FFF);
        // 65536 does not fit in the 16-bit field and is stored as 0xFFFF. The reader still gets
        // the full image, because 65535 rounds up to 65536 in 16-byte units.
        EXPECT_EQ(r.bodyLength, std::min<std::size_t>(size, 0xFFFF));
        EXPECT_EQ(Bytes(r.image.begin(), r.image.begin() + static_cast<std::ptrdiff_t>(size)), image);
    }
}

TEST(FirmwareFile, brokenOnRequest_failsExactlyTheCheckAskedFor) {
    const Bytes image = Pattern(4096, 1);
    const struct {
        FirmwareFileDefect defect;
        bool magicOk, checksumOk;
    } cases[] = {
        {FirmwareFileDefect::None, true, true},
        {FirmwareFileDefect::WrongChecksum, true, false},
        {FirmwareFileDefect::WrongMagic, false, true},
    };
    // The wrong magic leaves the checksum good, so the sum is taken over the magic bytes as they
    // stand in the file.
    for (const auto& c : cases) {
        SeededRandom random(3);
        const ReadBack r = ReadFirmwareFile(ComposeFirmwareFile("V2.2", 0x13FF, image, random, c.defect));
        EXPECT_EQ(r.magicOk, c.magicOk);
        EXPECT_EQ(r.checksumOk, c.checksumOk);
        EXPECT_EQ(Bytes(r.image.begin(), r.image.begin() + 4096), image);
    }
}

TEST(FirmwareFile, versionIsCutToEightCharactersAndImageLimitedTo64K) {
    SeededRandom random(1);
    EXPECT_EQ(ReadFirmwareFile(ComposeFirmwareFile("V1.2345678", 0x13FF, Bytes(16, 0), random)).version, "V1.23456");
    EXPECT_THROW(ComposeFirmwareFile("V1", 0x13FF, Bytes(65537, 0), random), std::length_error);
}

TEST(FirmwareFile, written_holdsTheComposedBytes) {
    tavrel::testing::TempDir dir;
    const Bytes image = MakeFirmwareImage("Tavrel200KCP V2.2, 2026", 3);
    // Composing draws from the generator, so two with the same seed are needed: one for the
    // written file, the other for the bytes to compare it with.
    SeededRandom a(9), b(9);
    std::string error;
    ASSERT_TRUE(WriteFirmwareFile(dir.file("TavrelSCX.FWR"), "V2.2", FirmwareEndAddressFor(image.size()), image, a, error))
        << error;
    const std::string written = tavrel::testing::TempDir::read(dir.file("TavrelSCX.FWR"));
    EXPECT_EQ(Bytes(written.begin(), written.end()),
              ComposeFirmwareFile("V2.2", FirmwareEndAddressFor(image.size()), image, b));
    EXPECT_FALSE(WriteFirmwareFile(dir.file("no/such/dir/x.FWR"), "V2.2", 0x13FF, image, a, error));
    EXPECT_FALSE(error.empty());
}

TEST(FirmwareFile, endAddressGivesTheBlockCountTheHostDerives) {
    for (const std::size_t blocks : {1u, 2u, 8u, 32u}) {
        const std::uint16_t end = FirmwareEndAddressFor(blocks * 2048);
        // An end address of 0x13FF gives 0x3FF / 1024 + 1 = 1 block, and 0x2FFF gives 0x1FFF /
        // 1024 + 1 = 8.
        EXPECT_EQ((end - 0x1000) / 1024 + 1, blocks);
    }
}

// An upgrade block as the host sends it: image bytes masked by W and by a mask that
// travels in the same frame.
Bytes FirmwareBlock(const Bytes& image, std::size_t block, std::uint16_t w, std::uint32_t seed) {
    // The frame is an 8-byte header, 2048 image bytes, 2080 mask bytes from offset 2056 and a
    // 2-byte CRC at 4136. The length field below counts image and mask, 4128.
    Bytes f(4138, 0);
    f[0] = kCmdFirmwareBlock;
    f[1] = static_cast<std::uint8_t>(block * 4);
    WriteU16(&f[2], w);
    f[4] = 0x12;
    f[5] = 0x34;
    WriteU16(&f[6], 4128);
    const Bytes mask = Pattern(2080, seed);
    // Each fourth mask byte is 0 and the others stay within 0 to 254. As the fourth image byte is
    // never filled in below, it travels as plain 0.
    for (std::size_t i = 0; i < 520; ++i)
        for (std::size_t k = 0; k < 4; ++k)
            f[2056 + 4 * i + k] = k == 3 ? 0 : static_cast<std::uint8_t>(mask[4 * i + k] % 255);
    const std::size_t base = (block * 2048) % 65536;
    for (std::size_t i = 0; i < 512; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            // The low byte of W masks bytes 0 and 2 of a group and the high byte masks byte 1.
            // With W = 0x1234 the keys are 0x34, 0x12, 0x34.
            const std::uint8_t key = k == 1 ? static_cast<std::uint8_t>(w >> 8) : static_cast<std::uint8_t>(w);
            f[8 + 4 * i + k] = image[base + 4 * i + k] ^ key;
        }
    }
    // Only the first 2048 mask bytes are used; the last 32 are just carried along. The CRC must
    // come after this step, since it covers the masked bytes.
    for (std::size_t k = 0; k < 2048; ++k) f[8 + k] ^= f[2056 + k];
    WriteU16(&f[4136], FrameCrc(f.data(), 0, 4135));
    return f;
}

TEST(FirmwareUpgrade, blocksFromAFile_giveTheBoxTheFilesIdentity) {
    const Bytes image = MakeFirmwareImage("Tavrel200KCP V3.0, 2026", 4);
    SeededRandom random(5);
    const ReadBack file = ReadFirmwareFile(ComposeFirmwareFile("V3.0", FirmwareEndAddressFor(image.size()), image, random));
    const std::size_t blocks = (file.endAddress - 0x1000u) / 1024 + 1;
    ASSERT_EQ(blocks, 4u);

    ProgrammerConfig config;
    config.identity = "Tavrel200KCP V1.0, 2026";
    config.upgradeMarker = true;
    HostLine line(config);
    for (std::size_t b = 0; b < blocks; ++b) {
        // Each block is masked afresh; the box must recover the same bytes anyway.
        const Bytes reply = line.exchange(FirmwareBlock(file.image, b, static_cast<std::uint16_t>(0x1111 * (b + 1)),
                                                        static_cast<std::uint32_t>(b)));
        EXPECT_NE(CheckReply(reply.data(), reply.size()), kReplyBadChecksum);
    }
    Bytes finish = {kCmdFirmwareFinish, 0x00, 0x52, 0x53, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0, 0};
    WriteU16(&finish[10], FrameCrc(finish.data(), 0, 9));
    line.exchange(finish);

    const Bytes& received = line.box.firmwareImage();
    // A mismatch here points to the unmasking. Each fourth byte is passed over because the frames
    // hold 0 there, whatever the image has.
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (i % 4 == 3) continue;  // not sent
        ASSERT_EQ(received[i], image[i]) << "image byte " << i;
    }
    // Neither the blocks nor the finish frame carry the file's version field, so the box can only
    // have learned V3.0 from the image bytes.
    EXPECT_EQ(line.box.firmwareVersion(), "V3.0");
    EXPECT_EQ(line.box.completedUpgrades(), 1u);
    const Bytes identity = line.exchange(kHandshake);
    // The identity text starts at offset 28 of the reply and is 23 characters long, hence the end
    // at 51.
    EXPECT_EQ(std::string(identity.begin() + 28, identity.begin() + 51), "Tavrel200KCP V3.0, 2026");
    EXPECT_EQ(identity[8], 0);  // no longer asks for an upgrade
}


}  // namespace
}  // namespace tavrel::sim::testing
