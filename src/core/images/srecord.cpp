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
constexpr std::uint8_t kNoS = 1;
constexpr std::uint8_t kUnknownType = 2;
constexpr std::uint8_t kChecksumError = 4;

// The 16-bit address field of a whole S5 record: the number of data records before it.
std::uint32_t CountRecordValue(std::string_view line) {
    PairCursor cursor(line, 4);
    std::uint8_t high = 0, low = 0;
    cursor.Next(high);
    cursor.Next(low);
    return static_cast<std::uint32_t>(high) << 8 | low;
}

}  // namespace

std::uint8_t ParseSRecord(std::string_view line, const ImageTarget& target, SRecordState& state,
                          std::uint32_t& checksum, DataPlacement& placement) {
    if (line.empty() || line[0] != 'S') return kNoS;
    if (line.size() < 2) return kChecksumError;  // cut off before its type
    std::uint32_t addressLength = 0;
    switch (line[1]) {
    case '1': addressLength = 2; break;
    case '2': addressLength = 3; break;
    case '3': addressLength = 4; break;
    // Headers, counts and start addresses carry nothing to load and go unchecked; S7-S9 do
    // not end the file. Text past their checksum is still damage.
    case '0':
    case '5':
    case '7':
    case '8':
    case '9': {
        PairCursor cursor(line, 2);
        std::uint8_t count;
        if (!cursor.Next(count) || cursor.Left() < count) return kAccepted;
        cursor.Skip(count);
        if (!cursor.OnlyBlanksLeft()) return kChecksumError;
        // Only a whole closing record says the file was not cut short after it; so does a
        // count record that counts every data record read (srec_cat ends with one when
        // the file has no start address).
        if (line[1] >= '7' || (line[1] == '5' && count >= 3 && CountRecordValue(line) == (state.dataRecords & 0xFFFF)))
            state.terminated = true;
        return kAccepted;
    }
    default: return kUnknownType;
    }

    state.terminated = false;
    ++state.dataRecords;
    PairCursor cursor(line, 2);
    std::uint8_t count;
    if (!cursor.Next(count)) return kChecksumError;
    std::uint8_t sum = count;
    std::uint32_t address = 0;
    for (std::uint32_t i = 0; i < addressLength; ++i) {
        std::uint8_t value;
        if (!cursor.Next(value)) return kChecksumError;
        address = address << 8 | value;
        sum = static_cast<std::uint8_t>(sum + value);
    }
    state.recordAddress = address;
    if (count < addressLength + 1) return kChecksumError;  // no room for its own checksum
    const std::uint32_t dataCount = count - (addressLength + 1);

    // A record without data bytes places nothing, so it claims no range (its last address,
    // address - 1, would otherwise reach to the top of the address space).
    if (dataCount > 0) {
        if (address < state.lowest) state.lowest = address;
        if (address + dataCount - 1 > state.highest) state.highest = address + dataCount - 1;
    }
    // A record below the image is read like any other: its checksum is checked, and
    // whatever of it reaches the image is stored (the rest is counted outside).
    const auto present = static_cast<std::uint32_t>(std::min<std::size_t>(dataCount, cursor.Left()));
    placement.AddData(target, address, present);
    const char* digits = cursor.Here();
    const std::uint32_t dataSum = record_lines::StoreDataPairs(digits, present, target, address);
    cursor.Skip(present);
    checksum += dataSum;
    sum = static_cast<std::uint8_t>(sum + dataSum);
    if (present < dataCount) return kChecksumError;
    std::uint8_t recordSum;
    if (!cursor.Next(recordSum) || !cursor.OnlyBlanksLeft()) return kChecksumError;
    sum = static_cast<std::uint8_t>(sum + recordSum);
    return sum == 0xFF ? kAccepted : kChecksumError;
}

RecordFileRead ReadSRecordText(std::string_view text, const ImageTarget& target, std::uint32_t& lowOut,
                               std::uint32_t& highOut, std::uint32_t& checksum, const LineErrorHandler& onError) {
    SRecordState state;
    RecordFileRead read = record_lines::ReadLines(
        text, state, lowOut, highOut, onError,
        [&](std::string_view line, DataPlacement& placement) { return ParseSRecord(line, target, state, checksum, placement); },
        // No record ends the reading: every line of the file is read.
        [](std::string_view) { return false; });
    read.endRecord = state.terminated;
    return read;
}

RecordFileRead ReadSRecordFile(const std::string& path, const ImageTarget& target, std::uint32_t& lowOut,
                               std::uint32_t& highOut, std::uint32_t& checksum, const LineErrorHandler& onError) {
    return record_lines::ReadFile(
        path, [&](std::string_view text) { return ReadSRecordText(text, target, lowOut, highOut, checksum, onError); });
}

namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";

// One record, built in a local buffer and appended at once: 'S' type, count, address
// (addressLength bytes, high first), data, checksum, CR LF.
void AppendRecord(std::string& out, char type, std::uint32_t addressLength, std::uint32_t address,
                  const std::uint8_t* data, std::size_t count) {
    char buffer[2 + 2 * (1 + 4 + 255 + 1) + 2];
    char* p = buffer;
    std::uint8_t sum = 0;
    const auto put = [&](std::uint8_t value) {
        *p++ = kUpperDigits[value >> 4];
        *p++ = kUpperDigits[value & 0x0F];
        sum = static_cast<std::uint8_t>(sum + value);
    };
    *p++ = 'S';
    *p++ = type;
    put(static_cast<std::uint8_t>(count + addressLength + 1));
    for (std::uint32_t shift = addressLength * 8; shift > 0; shift -= 8) {
        put(static_cast<std::uint8_t>(address >> (shift - 8)));
    }
    for (std::size_t i = 0; i < count; ++i) put(data[i]);
    put(static_cast<std::uint8_t>(0xFF - sum));
    *p++ = '\r';
    *p++ = '\n';
    out.append(buffer, static_cast<std::size_t>(p - buffer));
}

}  // namespace

std::string SRecordText(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t first,
                        std::uint32_t last) {
    // The widest address decides the record type for the whole file.
    const std::uint32_t addressLength = last < 0x10000 ? 2 : last < 0x1000000 ? 3 : 4;
    const char dataType = static_cast<char>('0' + addressLength - 1);    // S1, S2, S3
    const char closingType = static_cast<char>('9' - (addressLength - 2));  // S9, S8, S7
    const std::uint64_t end = first <= last ? std::uint64_t{last} + 1 : first;

    std::string out;
    out.reserve(static_cast<std::size_t>(((end - first) / 32 + 1) * (2 + 2 * (1 + addressLength + 32 + 1) + 2)) + 32);
    for (std::uint64_t address = first; address < end; address += 32) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(32, end - address));
        AppendRecord(out, dataType, addressLength, static_cast<std::uint32_t>(address),
                     image.data() + (static_cast<std::uint32_t>(address) - base), count);
    }
    // The closing address is as wide as the data records': common readers refuse an S7 with
    // a 2-byte address.
    AppendRecord(out, closingType, addressLength, 0, nullptr, 0);
    return out;
}

bool WriteSRecordFile(const std::string& path, std::span<const std::uint8_t> image, std::uint32_t base,
                      std::uint32_t first, std::uint32_t last, std::string& error) {
    return ReplaceFile(path, SRecordText(image, base, first, last), error);
}

}  // namespace tavrel
