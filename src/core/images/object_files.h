#pragma once
// Object files by format: the format a name tells, raw binary files read and written.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavrel {

enum class ObjectFormat { IntelHex, SRecord, Binary, None };

// The format by the names toolchains give their files, in any case: .hex .ihx .ihex
// Intel HEX; .s19 .s28 .s37 .s1 .s2 .s3 .srec .mot .mhx .sx .exo S-record; .bin binary.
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

}  // namespace tavrel
