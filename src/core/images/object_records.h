#pragma once
// Intel HEX and Motorola S-record: one reader and one writer per format, over the
// memory images. Readers are single passes over the file's bytes; a bad line is reported
// to the caller, who answers go on (OK) or stop (Abort).

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tavrel {

// A range of chip addresses, both ends included.
struct AddressWindow {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// The image a reader stores into: chip address a goes to image[a - base]. chipAreas are
// where the chip has memory that gets programmed (at most two windows, ascending and
// apart); without any, the image itself is the area.
struct ImageTarget {
    std::span<std::uint8_t> image;
    std::uint32_t base = 0;
    std::array<AddressWindow, 2> chipAreas{};
    int chipAreaCount = 0;
};

// Where a file's data bytes fall: inside the chip's areas or outside them (below the
// base, past the image, or in image bytes nothing programs). A byte outside the image is
// never stored; every data byte is counted here so a load can say where they went.
struct AddressRun {
    std::uint64_t count = 0;
    std::uint32_t low = 0xFFFFFFFF, high = 0;
    void Add(std::uint64_t first, std::uint64_t last);
};

struct DataPlacement {
    std::uint64_t total = 0;
    std::uint64_t outside = 0;
    std::uint32_t dataLow = 0xFFFFFFFF, dataHigh = 0;
    std::uint32_t outsideLow = 0xFFFFFFFF, outsideHigh = 0;
    AddressRun below, above;  // the outside bytes before the first area, and after its start
    std::uint64_t inside() const { return total - outside; }
    // count data bytes from address on (their addresses wrap past 0xFFFFFFFF, as stored).
    void AddData(const ImageTarget& target, std::uint32_t address, std::uint64_t count);
};

// Stores one data byte at its chip address when the image holds it.
void StoreByte(const ImageTarget& target, std::uint32_t address, std::uint8_t value);

// The caller's answer to "Line %d Data Error : %d.": true goes on, false stops.
using LineErrorHandler = std::function<bool(int lineNumber, int code)>;

enum class ReadStatus { Completed, Aborted, CannotOpen };

struct RecordFileRead {
    ReadStatus status = ReadStatus::Completed;
    std::string error;  // why the file could not be opened
    DataPlacement placement;
    int errorLines = 0;
    // The file closes with its end record (Intel HEX: an end line; S-record: an S7, S8 or
    // S9 record, or an S5 counting all data records, after the last data record). Without
    // one it may have been cut short.
    bool endRecord = false;
};

// Digit rule shared by both formats: A-Z and a-z count from 10, every other character
// as c - '0'; the pair is (first * 16 + second) modulo 256.
std::uint8_t HexPairValue(char first, char second);

struct IntelHexState {
    std::uint32_t lowest = 0xFFFFFFFF;
    std::uint32_t highest = 0;
    std::uint32_t segmentBase = 0;
    std::uint32_t linearBase = 0;
};

struct SRecordState {
    std::uint32_t recordAddress = 0;
    std::uint32_t dataRecords = 0;  // S1, S2 and S3 lines read
    // A whole S7, S8 or S9 record, or an S5 that counts every data record, came after the
    // last data record.
    bool terminated = false;
    std::uint32_t lowest = 0xFFFFFFFF;
    std::uint32_t highest = 0;
};

// One record line without its line end; returns the error code, 0 when accepted or
// ignored. checksum is the 32-bit wrapping sum of the data bytes read.
std::uint8_t ParseIntelHexRecord(std::string_view line, const ImageTarget& target, IntelHexState& state,
                                 std::uint32_t& checksum, DataPlacement& placement);
std::uint8_t ParseSRecord(std::string_view line, const ImageTarget& target, SRecordState& state,
                          std::uint32_t& checksum, DataPlacement& placement);

// Whole files (or their contents already in memory). lowOut and highOut receive the
// range after every line handled; a file without such lines leaves them as they were.
RecordFileRead ReadIntelHexFile(const std::string& path, const ImageTarget& target, std::uint32_t& lowOut,
                                std::uint32_t& highOut, std::uint32_t& checksum, const LineErrorHandler& onError);
RecordFileRead ReadIntelHexText(std::string_view text, const ImageTarget& target, std::uint32_t& lowOut,
                                std::uint32_t& highOut, std::uint32_t& checksum, const LineErrorHandler& onError);
RecordFileRead ReadSRecordFile(const std::string& path, const ImageTarget& target, std::uint32_t& lowOut,
                               std::uint32_t& highOut, std::uint32_t& checksum, const LineErrorHandler& onError);
RecordFileRead ReadSRecordText(std::string_view text, const ImageTarget& target, std::uint32_t& lowOut,
                               std::uint32_t& highOut, std::uint32_t& checksum, const LineErrorHandler& onError);

// The text of chip addresses first..last, taking address a from image[a - base]; CR LF
// line ends, upper-case digits. The callers guarantee first - base .. last - base lie
// inside the image when first <= last.
std::string IntelHexText(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t first,
                         std::uint32_t last);
std::string SRecordText(std::span<const std::uint8_t> image, std::uint32_t base, std::uint32_t first,
                        std::uint32_t last);
// The same, replacing the file at path; false with a reason when it cannot be written.
bool WriteIntelHexFile(const std::string& path, std::span<const std::uint8_t> image, std::uint32_t base,
                       std::uint32_t first, std::uint32_t last, std::string& error);
bool WriteSRecordFile(const std::string& path, std::span<const std::uint8_t> image, std::uint32_t base,
                      std::uint32_t first, std::uint32_t last, std::string& error);

}  // namespace tavrel
