/*
 * Builds scrambled firmware files and the images that go into them. ComposeFirmwareFile lays out
 * header, key table, masked body, trailer and checksum in one buffer, drawing from the caller's
 * Random, so the order of the draws shapes the file; WriteFirmwareFile puts that buffer on disk.
 * MakeFirmwareImage plants an identity text in the significant bytes and FindFirmwareIdentity
 * reads it back, so both must skip the same fourth byte.
 */
#include "firmware_file_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "codec/frame_codec.h"
#include "codec/protocol_codes.h"

namespace tavrel::sim {
namespace {

constexpr std::string_view kIdentityMark = "Tavrel200";
constexpr std::size_t kIdentityMaxLength = 127;
// Where the identity starts in the stream of significant bytes: past a short header, and
// inside the first block so that a one-block firmware carries it too.
constexpr std::size_t kIdentityStreamOffset = 48;

// Two statements fix the order of the draws; the operands of one | could be evaluated either way
// round and swap the bytes.
std::uint16_t RandomWord(tavrel::Random& random) {
    const unsigned low = random.nextByte();
    return static_cast<std::uint16_t>(low | (random.nextByte() << 8));
}

// The image's significant bytes in order: three of every four.
std::vector<std::uint8_t> SignificantBytes(std::span<const std::uint8_t> image) {
    std::vector<std::uint8_t> stream;
    stream.reserve(image.size() / 4 * 3 + 3);
    for (std::size_t i = 0; i < image.size(); ++i)
        if (i % 4 != 3) stream.push_back(image[i]);
    return stream;
}

}  // namespace

std::uint16_t FirmwareEndAddressFor(std::size_t imageSize) {
    // Rounds up to whole blocks, at least one: 2049 bytes make 2 blocks and end at 0x1000 + 2048 -
    // 1 = 0x17FF.
    const std::size_t blocks = std::max<std::size_t>(1, (imageSize + kFirmwareBlockBytes - 1) / kFirmwareBlockBytes);
    return static_cast<std::uint16_t>(kFirmwareStartAddress + blocks * 1024 - 1);
}

std::vector<std::uint8_t> ComposeFirmwareFile(std::string_view version, std::uint16_t endAddress,
                                              std::span<const std::uint8_t> image, tavrel::Random& random,
                                              FirmwareFileDefect defect) {
    if (image.size() > kFirmwareImageCapacity)
        throw std::length_error("firmware image larger than 64 KiB");
    // The length field is 16 bits; a full 64 KiB image is stored as 65535, which the
    // reader's 16-byte steps still cover completely.
    const auto bodyLength = static_cast<std::uint16_t>(std::min<std::size_t>(image.size(), 0xFFFF));
    // An image of 17 bytes takes 32 here, while the header still says 17.
    const std::size_t storedBody = (image.size() + 15) / 16 * 16;

    std::vector<std::uint8_t> file(kFirmwareBodyAt + storedBody + kFirmwareTrailerSize + 4, 0);
    for (std::size_t i = 0; i < 7; ++i) file[i] = static_cast<std::uint8_t>(kFirmwareMagic[i] ^ kFirmwareMagicKey);
    // Changed before the sum is taken, so the checksum still matches and the magic is the single
    // defect.
    if (defect == FirmwareFileDefect::WrongMagic) file[0] ^= 0x01;
    std::copy_n(version.begin(), std::min(version.size(), kFirmwareVersionSize), file.begin() + kFirmwareVersionAt);

    const std::uint16_t key = RandomWord(random);
    WriteU16(&file[kFirmwareHeaderKeyAt], key);
    WriteU16(&file[kFirmwareEndAddressAt], endAddress ^ key);
    WriteU16(&file[19], RandomWord(random) ^ key);  // reserved
    WriteU16(&file[21], RandomWord(random) ^ key);  // reserved
    WriteU16(&file[kFirmwareBodyLengthAt], bodyLength ^ key);

    // Entries from 3290 on stay zero because the file does not store them. Groups with t at 3292
    // or above are thus written unmasked, and a reader must extend its table with the same zeros.
    std::array<std::uint8_t, kFirmwareKeyTableUsed> table{};
    for (std::size_t i = 0; i < kFirmwareKeyTableStored; ++i) table[i] = random.nextByte();
    std::copy_n(table.begin(), kFirmwareKeyTableStored, file.begin() + kFirmwareKeyTableAt);

    // Each 4-byte group is masked by one table pair (t, t+1); the pair moves by 4 per
    // group and comes back to 0 after 4092. The padding up to 16 bytes is scrambled zero.
    std::size_t t = 0;
    for (std::size_t group = 0; group < storedBody / 4; ++group) {
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t at = group * 4 + k;
            const std::uint8_t plain = at < image.size() ? image[at] : 0;
            // Bytes 0 and 2 of a group take table[t], 1 and 3 take table[t + 1]. Body byte 4098 is
            // k = 2 of group 1024, where t is back at 0, so it uses table[0].
            file[kFirmwareBodyAt + at] = plain ^ table[t + (k % 2)];
        }
        t = (t == kFirmwareKeyTableUsed - 4) ? 0 : t + 4;
    }

    const std::size_t trailerAt = kFirmwareBodyAt + storedBody;
    for (std::size_t i = 0; i < kFirmwareTrailerSize; ++i) file[trailerAt + i] = random.nextByte();

    std::uint32_t sum = 0;
    const std::size_t checksumAt = trailerAt + kFirmwareTrailerSize;
    // Sums the bytes as stored, masked body and trailer included, so this has to come after they
    // are all in place.
    for (std::size_t i = 0; i < checksumAt; ++i) sum += file[i];
    if (defect == FirmwareFileDefect::WrongChecksum) sum += 1;
    WriteU32(&file[checksumAt], sum);
    return file;
}

bool WriteFirmwareFile(const std::string& path, std::string_view version, std::uint16_t endAddress,
                       std::span<const std::uint8_t> image, tavrel::Random& random, std::string& error,
                       FirmwareFileDefect defect) {
    std::vector<std::uint8_t> bytes;
    try {
        // Composed before the file is opened, so an image that is too large leaves an existing
        // file untouched.
        bytes = ComposeFirmwareFile(version, endAddress, image, random, defect);
    } catch (const std::length_error& e) {
        error = e.what();
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close, which flushes the buffer, so a write that fails late is caught as well
    // as a failed open.
    if (!out) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::vector<std::uint8_t> MakeFirmwareImage(std::string_view identity, std::size_t blocks) {
    blocks = std::clamp<std::size_t>(blocks, 1, kFirmwareMaxBlocks);
    std::vector<std::uint8_t> image(blocks * kFirmwareBlockBytes, 0);
    // Filler that looks like code but can never spell the identity mark.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = (i % 4 == 3) ? 0 : static_cast<std::uint8_t>(0x80 | ((i * 37 + 11) & 0x7F));

    std::string text(identity.substr(0, kIdentityMaxLength));
    text.push_back('\0');
    std::size_t stream = kIdentityStreamOffset;
    for (char c : text) {
        // Steps over every fourth byte: stream position 48 goes to 64, 50 to 66, 51 to 68. The
        // longest text, 127 characters and its NUL, ends at 233, within the first block.
        const std::size_t at = stream / 3 * 4 + stream % 3;
        if (at >= image.size()) break;
        image[at] = static_cast<std::uint8_t>(c);
        ++stream;
    }
    return image;
}

std::string FindFirmwareIdentity(std::span<const std::uint8_t> image) {
    const std::vector<std::uint8_t> stream = SignificantBytes(image);
    const auto found = std::search(stream.begin(), stream.end(), kIdentityMark.begin(), kIdentityMark.end());
    std::string identity;
    // Without the mark, found is the end and the result is empty. Otherwise the text stops at the
    // first byte outside printable ASCII, such as the NUL or the filler with its high bit set.
    for (auto it = found; it != stream.end() && *it >= 0x20 && *it < 0x7F; ++it) {
        if (identity.size() == kIdentityMaxLength) break;
        identity.push_back(static_cast<char>(*it));
    }
    return identity;
}

}  // namespace tavrel::sim
