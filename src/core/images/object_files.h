#pragma once
// Object files by format: the format a name tells, raw binary files read and written.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "images/object_records.h"

namespace tavrel {

enum class ObjectFormat { IntelHex, SRecord, Binary, None };

// The format by the names toolchains give their files, in any case: .hex .ihx .ihex
// Intel HEX; .s19 .s28 .s37 .s1 .s2 .s3 .srec .mot .mhx .sx .exo and .s1 followed by a
// digit (.s10, .s1234) S-record; .bin binary.
// Anything else is None, and is refused rather than read as something it may not be.
ObjectFormat FormatByExtension(const std::string& path);
// The names read, for the message that refuses any other.
extern const char* const kObjectFormatsRead;

// Raw binary reading: at most 1 MiB, every byte added to checksum; returns the index of
// the last byte read (size - 1, so -1 for an empty file) as a 32-bit value.
std::uint32_t ReadBinBytes(std::string_view bytes, std::span<std::uint8_t> destination, std::uint32_t firstIndex,
                           std::uint32_t& checksum);

// The save dialog's filter number (1 binary, 2 Intel HEX, 3 S-record) for a file name
// whose extension names a format, else the filter chosen: a file's content follows its name.
int SaveFilterFor(const std::string& path, int chosenFilter);

bool WriteBinFile(const std::string& path, std::span<const std::uint8_t> bytes, std::int64_t first,
                  std::int64_t last, std::string& error);

// One object file read into a staged image: where its data went, how reading ended, the
// range the file spans and the wrapping sum of its data bytes.
struct StagedRead {
    RecordFileRead read;
    std::uint32_t lowAddress = 0, highAddress = 0, checksum = 0;
};

// Reads a file's bytes into the target. A BIN file goes to binOffset with its low 4 bits
// cleared, and its range starts there; past the 1 MiB cap its bytes are counted as landing nowhere, so a cut-off file
// is never taken for a whole one. The range starts as given: a record file without data
// lines leaves it. Bad record lines go to onError, whose answer goes on or stops.
StagedRead ReadObjectInto(ObjectFormat format, std::string_view bytes, std::uint32_t binOffset,
                          const ImageTarget& target, std::uint32_t lowAddress, std::uint32_t highAddress,
                          const LineErrorHandler& onError);

// How a file's data lies against the areas of the part.
enum class PlacementFit { Inside, NoData, Outside, PartlyOutside };
PlacementFit FitOf(const DataPlacement& placement);
// "0x08000000-0x0800FFFF"
std::string AddressRange(std::uint32_t first, std::uint32_t last);
// "N of its M data bytes lie outside the part: " and where, below and above the areas.
std::string OutsideFigures(const DataPlacement& placement);
// "N below it (range), M above it (range)", either side only where bytes lie there.
std::string OutsideSides(const DataPlacement& placement);

}  // namespace tavrel
