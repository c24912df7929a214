#include "images/object_records.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "images/file_io.h"
#include "images/hex_pairs.h"
#include "images/record_lines.h"

namespace tavrel {
namespace {

using hex_pairs::PairAt;
using hex_pairs::PairCursor;

constexpr std::uint8_t kAccepted = 0;
constexpr std::uint8_t kNoColon = 1;
constexpr std::uint8_t kAddressRecordNotAtZero = 3;
constexpr std::uint8_t kChecksumError = 4;
constexpr std::uint8_t kUnknownType = 5;

}  // namespace

std::uint8_t ParseIntelHexRecord(std::string_view line, const ImageTarget& target, IntelHexState& state,
                                 std::uint32_t& checksum, DataPlacement& placement) {
    if (line.empty() || line[0] != ':') return kNoColon;
    PairCursor cursor(line, 1);
    std::uint8_t count, addressHigh, addressLow, type;
    if (!cursor.Next(count) || !cursor.Next(addressHigh) || !cursor.Next(addressLow) || !cursor.Next(type)) {
        return kChecksumError;
    }
    if (count == 0) {
        // End records and empty ones go unchecked, but text after their checksum is damage.
        std::uint8_t recordSum;
        return cursor.Next(recordSum) && !cursor.OnlyBlanksLeft() ? kChecksumError : kAccepted;
    }
    std::uint8_t sum = static_cast<std::uint8_t>(count + addressHigh + addressLow + type);

    switch (type) {
    case 0x02:
    case 0x04: {
        if (addressHigh != 0 || addressLow != 0) return kAddressRecordNotAtZero;
        std::uint8_t high, low, recordSum;
        if (!cursor.Next(high) || !cursor.Next(low)) return kChecksumError;
        const std::uint32_t value = static_cast<std::uint32_t>(high) << 8 | low;
        // The new base holds even when the checksum then fails, as the line was read.
        if (type == 0x02) {
            state.segmentBase = value * 16;
        } else {
            state.linearBase = value << 16;
        }
        if (!cursor.Next(recordSum) || !cursor.OnlyBlanksLeft()) return kChecksumError;
        sum = static_cast<std::uint8_t>(sum + high + low + recordSum);
        return sum == 0 ? kAccepted : kChecksumError;
    }
    case 0x00: {
        const std::uint32_t address =
            state.linearBase + state.segmentBase + (static_cast<std::uint32_t>(addressHigh) << 8 | addressLow);
        // The range covers every data record, also those below the image that are skipped.
        if (address < state.lowest) state.lowest = address;
        // Last address first: address + count wraps to 0 for a record ending at 0xFFFFFFFF.
        const std::uint32_t last = address + (count - 1u);
        if (last > state.highest) state.highest = last;
        // A record below the image is read like any other: its checksum is checked, and
        // whatever of it reaches the image is stored (the rest is counted outside).
        const auto present = static_cast<std::uint32_t>(std::min<std::size_t>(count, cursor.Left()));
        placement.AddData(target, address, present);
        const char* digits = cursor.Here();
        const std::uint32_t dataSum = record_lines::StoreDataPairs(digits, present, target, address);
        cursor.Skip(present);
        checksum += dataSum;
        sum = static_cast<std::uint8_t>(sum + dataSum);
        if (present < count) return kChecksumError;
        std::uint8_t recordSum;
        if (!cursor.Next(recordSum) || !cursor.OnlyBlanksLeft()) return kChecksumError;
        sum = static_cast<std::uint8_t>(sum + recordSum);
        return sum == 0 ? kAccepted : kChecksumError;
    }
    case 0x01:
    case 0x03:
    case 0x05:
        // Carry nothing to load and go unchecked; text past their checksum is still damage.
        if (cursor.Left() < count + 1u) return kAccepted;
        cursor.Skip(count + 1u);
        return cursor.OnlyBlanksLeft() ? kAccepted : kChecksumError;
    default:
        return kUnknownType;
    }
}

RecordFileRead ReadIntelHexText(std::string_view text, const ImageTarget& target, std::uint32_t& lowOut,
                                std::uint32_t& highOut, std::uint32_t& checksum, const LineErrorHandler& onError) {
    IntelHexState state;
    return record_lines::ReadLines(
        text, state, lowOut, highOut, onError,
        [&](std::string_view line, DataPlacement& placement) { return ParseIntelHexRecord(line, target, state, checksum, placement); },
        // Only these exact texts end the file; a record after them is put to the operator.
        [](std::string_view line) { return line == ":00000001FF" || line == ":00FFFF0101"; });
}

RecordFileRead ReadIntelHexFile(const std::string& path, const ImageTarget& target, std::uint32_t& lowOut,
                                std::uint32_t& highOut, std::uint32_t& checksum, const LineErrorHandler& onError) {
    return record_lines::ReadFile(
        path, [&](std::string_view text) { return ReadIntelHexText(text, target, lowOut, highOut, checksum, onError); });
}

namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";

// One record, built in a local buffer and appended at once: ':' LL AAAA TT data CC CR LF.
void AppendRecord(std::string& out, std::uint8_t type, std::uint16_t address, const std::uint8_t* data,
                  std::size_t count) {
    char buffer[1 + 2 * (4 + 255 + 1) + 2];
    char* p = buffer;
    std::uint8_t sum = 0;
    const auto put = [&](std::uint8_t value) {
        *p++ = kUpperDigits[value >> 4];
        *p++ = kUpperDigits[value & 0x0F];
        sum = static_cast<std::uint8_t>(sum + value);
    };
    *p++ = ':';
    put(static_cast<std::uint8_t>(count));
    put(static_cast<std::uint8_t>(address >> 8));
    put(static_cast<std::uint8_t>(address));
    put(type);
    for (std::size_t i = 0; i < count; ++i) put(data[i]);
    put(static_cast<std::uint8_t>(-sum));
    *p++ = '\r';
    *p++ = '\n';
    out.append(buffer, static_cast<std::size_t>(p - buffer));
}

void AppendLinearAddress(std::string& out, std::uint32_t upper) {
    const std::uint8_t value[] = {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)};
    AppendRecord(out, 0x04, 0, value, 2);
}

}  // namespace

std::string IntelHexText(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t first,
                         std::uint32_t last) {
    // Up to 64 KiB the 16-bit form needs no address records; above, every 64 KiB page is
    // announced by a type 04 record.
    const bool wide = last >= 0x10000;
    const std::uint64_t recordBytes = wide ? 32 : 16;
    const std::uint64_t end = first <= last ? std::uint64_t{last} + 1 : first;
    const std::uint64_t length = end - first;

    std::string out;
    const std::uint64_t dataText = (length / recordBytes + 1) * (13 + 2 * recordBytes);
    out.reserve(static_cast<std::size_t>(dataText + ((length >> 16) + 1) * 17 + 13));
    if (wide) AppendLinearAddress(out, first >> 16);
    for (std::uint64_t address = first; address < end;) {
        const std::uint64_t low = address & 0xFFFF;
        const auto count = static_cast<std::size_t>(std::min({recordBytes, end - address, 0x10000 - low}));
        AppendRecord(out, 0x00, static_cast<std::uint16_t>(low),
                     image.data() + (static_cast<std::uint32_t>(address) - base), count);
        address += count;
        // The next page is announced on reaching it, even when no data follows.
        if (wide && low + count == 0x10000) {
            AppendLinearAddress(out, static_cast<std::uint32_t>(address >> 16) & 0xFFFF);
        }
    }
    out += ":00000001FF\r\n";
    return out;
}

bool WriteIntelHexFile(const std::string& path, std::span<const std::uint8_t> image, std::uint32_t base,
                       std::uint32_t first, std::uint32_t last, std::string& error) {
    return ReplaceFile(path, IntelHexText(image, base, first, last), error);
}

}  // namespace tavrel
