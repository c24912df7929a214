/*
 * Turns typed fixed data and serial numbers into the bytes that go into a chip, and decides
 * whether they fit. Numbers are counted in 64 bits, so running past 0xFFFFFFFF shows as a larger
 * value instead of wrapping to 0. A number is taken with TakeSerialNumber, placed with
 * SerialNumberOffset and laid out with SerialNumberBytes. The functions keep no state: the caller
 * holds the next number and passes it in again.
 */
#include "chips/serial_numbers.h"

#include <algorithm>
#include <sstream>

#include "chips/family_profile.h"
#include "images/memory_images.h"
#include "text/text_encoding.h"
#include "text/text_format.h"

namespace tavrel {

std::uint32_t DataAreaWrittenBytes(const TargetChip& chip) {
    constexpr std::uint32_t kOptionBytesSent = 128;
    switch (ProfileOf(chip.Family).dataArea) {
    case DataArea::OptionBytes: return kOptionBytesSent;
    case DataArea::None: return 0;
    case DataArea::Nvm: break;
    }
    // Capped at the image size so that a chip with a larger NvmSize never asks for bytes the NVM
    // image does not have.
    return std::min<std::uint32_t>(chip.NvmSize, kNvmImageSize);
}

std::uint8_t HexTokenByte(const std::string& token) {
    std::uint8_t value = 0;
    for (char c : token) {
        int digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        // The cast to one byte drops the older digits: "1A2B" goes 0x01, 0x1A, 0xA2, 0x2B. This
        // also lets a "0x" prefix through, since both of its characters count as 0 and are pushed
        // out or add nothing.
        value = static_cast<std::uint8_t>(value * 16 + digit);
    }
    return value;
}

// A string goes to the chip as GBK, the code page the operators' tools read; a text GBK
// cannot carry whole is refused rather than stored with stand-in characters.
std::optional<std::vector<std::uint8_t>> FixedDataBytes(const std::string& text, bool hexadecimal) {
    if (!hexadecimal) {
        const std::string gbk = Utf8ToGbk(text);
        // Converting back and comparing finds any character that was lost or replaced on the way
        // to GBK.
        if (GbkToUtf8(gbk) != text) return std::nullopt;
        return std::vector<std::uint8_t>(gbk.begin(), gbk.end());
    }
    std::vector<std::uint8_t> bytes;
    std::istringstream tokens(text);
    // Each blank-separated token gives one byte, however long it is: "12 34" gives two bytes,
    // "1234" only 0x34. A text of blanks alone gives an empty list, not a refusal.
    for (std::string token; tokens >> token;) bytes.push_back(HexTokenByte(token));
    return bytes;
}

namespace {

constexpr const char* kIncrementZero = "the serial-number increment is 0: every chip would hold the same number";

}  // namespace

// On refusal the number stays empty and next comes back unchanged, so the caller can store next in
// either case. With next 0xFFFFFFFE and increment 3, 0xFFFFFFFE is handed out and next becomes
// 0x100000001, which the following call refuses.
SerialNumberTaken TakeSerialNumber(std::uint64_t next, std::uint16_t increment) {
    SerialNumberTaken taken;
    taken.next = next;
    if (increment == 0) {
        taken.why = kIncrementZero;
    } else if (next > kLastSerialNumber) {
        taken.why = "the serial numbers are used up: 0xFFFFFFFF was the last one (numbers never start again at 0)";
    } else {
        taken.number = static_cast<std::uint32_t>(next);
        taken.next = next + increment;
    }
    return taken;
}

std::array<std::uint8_t, kSerialNumberBytes> SerialNumberBytes(std::uint32_t number, bool bigEndian) {
    std::array<std::uint8_t, kSerialNumberBytes> bytes{};
    for (std::size_t i = 0; i < kSerialNumberBytes; ++i) {
        // 0x12345678 is stored as 78 56 34 12 in little-endian order and as 12 34 56 78 in
        // big-endian order. SerialNumberFromBytes uses the same shift, so the two must change
        // together.
        const std::size_t shift = 8 * (bigEndian ? kSerialNumberBytes - 1 - i : i);
        bytes[i] = static_cast<std::uint8_t>(number >> shift);
    }
    return bytes;
}

std::uint32_t SerialNumberFromBytes(const std::array<std::uint8_t, kSerialNumberBytes>& bytes, bool bigEndian) {
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < kSerialNumberBytes; ++i) {
        const std::size_t shift = 8 * (bigEndian ? kSerialNumberBytes - 1 - i : i);
        number |= std::uint32_t{bytes[i]} << shift;
    }
    return number;
}

std::optional<std::uint32_t> SerialNumberOffset(const TargetChip& chip, std::uint32_t address) {
    const std::uint64_t flashBytes = std::min<std::uint64_t>(std::uint64_t{chip.FlashKB} * 1024, kMainFlashImageSize);
    // Must come before the subtraction: an address one below the start would wrap to the largest
    // 64-bit value, and adding 4 would bring it to 3, which passes the size test.
    if (address < chip.FlashStart) return std::nullopt;
    const std::uint64_t offset = std::uint64_t{address} - chip.FlashStart;
    // With 32 KB of flash, offset 0x7FFC is the last one accepted; 0x7FFD would need a byte at
    // 0x8000, past the end.
    if (offset + kSerialNumberBytes > flashBytes) return std::nullopt;
    return static_cast<std::uint32_t>(offset);
}

std::string SerialNumberSettingsProblem(const TargetChip& chip, std::uint32_t address, std::uint16_t increment) {
    if (increment == 0) return kIncrementZero;
    if (SerialNumberOffset(chip, address)) return {};
    return Printf("the serial address 0x%08X does not hold 4 bytes inside the flash of %s (0x%08X-0x%08X)", address,
                  chip.PartName.c_str(), chip.FlashStart, chip.FlashEnd);
}

std::optional<std::uint32_t> StandaloneRangeStart(std::uint32_t start, std::uint16_t increment, std::uint32_t rangeLength,
                                                  int index) {
    // A length of 0 would wrap in rangeLength - 1, and a negative index would become a huge
    // unsigned factor.
    if (rangeLength == 0 || index < 0) return std::nullopt;
    // With start 1000, increment 2 and 100 numbers per box, box 3 begins at 1600 and its last
    // number is 1798; box 4 follows at 1800. A range whose last number passes the limit is refused
    // whole, not shortened.
    const std::uint64_t first = start + std::uint64_t{increment} * rangeLength * static_cast<std::uint64_t>(index);
    const std::uint64_t last = first + std::uint64_t{increment} * (rangeLength - 1);
    if (last > kLastSerialNumber) return std::nullopt;
    return static_cast<std::uint32_t>(first);
}

}  // namespace tavrel
