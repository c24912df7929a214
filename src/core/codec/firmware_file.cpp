/*
 * Turns the raw bytes of a firmware file into a plain image. Parsing first checks magic, exact
 * length and byte sum, then undoes the XOR scrambling with a table carried in the file itself. The
 * result is built aside and handed over at the end, so a rejected file leaves the caller's image
 * as it was. The block count follows from the end address alone, not from the body length.
 */
#include "codec/firmware_file.h"

#include <algorithm>
#include <cstring>

#include "codec/byte_order.h"
#include "codec/frame_codec.h"
#include "codec/protocol_codes.h"

namespace tavrel {
namespace {

constexpr std::size_t kVersionAt = 7;
constexpr std::size_t kHeaderKeyAt = 15;
constexpr std::size_t kEndAddressAt = 17;
constexpr std::size_t kBodyLengthAt = 23;
constexpr std::size_t kKeyTableAt = 25;
constexpr std::size_t kKeyTableStored = 3290;
// The file supplies 3290 bytes; the other 806 stay zero, so body bytes that meet them are copied
// unchanged.
constexpr std::size_t kKeyTableUsed = 4096;
constexpr std::size_t kBodyAt = 3315;
constexpr std::size_t kTrailerSize = 876;

std::uint32_t Sum(const std::string& bytes, std::size_t from, std::size_t to) {
    std::uint32_t sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<std::uint8_t>(bytes[i]);
    return sum;
}

}  // namespace

int FirmwareImage::BlockCount() const {
    if (endAddress < kFirmwareStartAddress) return 1;
    // The end address is inclusive: 0x13FF gives one block, 0x1400 gives two.
    return static_cast<int>((endAddress - kFirmwareStartAddress) / 1024 + 1);
}

bool ParseFirmwareFile(const std::string& bytes, FirmwareImage& firmware) {
    // The header fields and the key table end below this size, so reading them needs no further
    // bounds checks.
    if (bytes.size() < kBodyAt) return false;
    for (std::size_t i = 0; i < 7; ++i)
        if ((static_cast<std::uint8_t>(bytes[i]) ^ kFirmwareMagicKey) != static_cast<std::uint8_t>(kFirmwareMagic[i]))
            return false;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::uint16_t key = ReadU16(raw + kHeaderKeyAt);
    const std::uint16_t endAddress = ReadU16(raw + kEndAddressAt) ^ key;
    const std::uint16_t bodyLength = ReadU16(raw + kBodyLengthAt) ^ key;
    // The body is stored padded to 16 bytes: a length of 17 occupies 32.
    const std::size_t storedBody = (static_cast<std::size_t>(bodyLength) + 15) / 16 * 16;
    // The file must hold exactly its parts; anything shorter or longer is not a firmware file.
    if (bytes.size() != kBodyAt + storedBody + kTrailerSize + 4) return false;
    const std::size_t checksumAt = bytes.size() - 4;
    const std::uint32_t stored = ReadU32(raw + checksumAt);
    if (stored != Sum(bytes, 0, checksumAt)) return false;

    std::array<std::uint8_t, kKeyTableUsed> table{};
    std::copy_n(raw + kKeyTableAt, kKeyTableStored, table.begin());
    FirmwareImage loaded;
    loaded.endAddress = endAddress;
    std::string version(bytes.data() + kVersionAt, 8);
    version = version.substr(0, version.find('\0'));
    loaded.version = !version.empty() && version[0] == 'V' ? version : std::string();

    // Four groups of four per 16 bytes; the table position steps by 4 and wraps.
    std::size_t t = 0;
    for (std::size_t done = 0; done < bodyLength && done + 16 <= storedBody; done += 16) {
        for (std::size_t g = 0; g < 4; ++g) {
            const std::size_t in = kBodyAt + done + g * 4;
            const std::size_t out = done + g * 4;
            if (out + 3 >= kFirmwareImageSize) break;
            // Only the first two of each four table bytes are used, each for two body bytes; after
            // 4096 body bytes the table starts over.
            loaded.image[out] = raw[in] ^ table[t];
            loaded.image[out + 1] = raw[in + 1] ^ table[t + 1];
            loaded.image[out + 2] = raw[in + 2] ^ table[t];
            loaded.image[out + 3] = raw[in + 3] ^ table[t + 1];
            t = (t + 4) % kKeyTableUsed;
        }
    }
    firmware = loaded;
    return true;
}

}  // namespace tavrel
