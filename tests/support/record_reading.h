#pragma once
// What the Intel HEX and S-record tests share: one image being loaded with everything a
// read reports, the lines of a written text, and random bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "images/object_records.h"

namespace tavrel::testing {

using Bytes = std::vector<std::uint8_t>;
using Errors = std::vector<std::pair<int, int>>;

inline std::uint8_t ParseRecord(std::string_view line, const ImageTarget& target, IntelHexState& state,
                                std::uint32_t& checksum, DataPlacement& placement) {
    return ParseIntelHexRecord(line, target, state, checksum, placement);
}
inline std::uint8_t ParseRecord(std::string_view line, const ImageTarget& target, SRecordState& state,
                                std::uint32_t& checksum, DataPlacement& placement) {
    return ParseSRecord(line, target, state, checksum, placement);
}
inline RecordFileRead ReadRecordText(const IntelHexState&, std::string_view text, const ImageTarget& target,
                                     std::uint32_t& low, std::uint32_t& high, std::uint32_t& checksum,
                                     const LineErrorHandler& onError) {
    return ReadIntelHexText(text, target, low, high, checksum, onError);
}
inline RecordFileRead ReadRecordText(const SRecordState&, std::string_view text, const ImageTarget& target,
                                     std::uint32_t& low, std::uint32_t& high, std::uint32_t& checksum,
                                     const LineErrorHandler& onError) {
    return ReadSRecordText(text, target, low, high, checksum, onError);
}

// One image being loaded, with everything a read reports. State picks the format.
template <class State>
struct RecordLoad {
    explicit RecordLoad(std::size_t size = 0x100, std::uint32_t base = 0) : bytes(size, 0xEE), target{bytes, base} {}
    RecordLoad(const RecordLoad&) = delete;

    std::uint8_t Parse(std::string_view line) { return ParseRecord(line, target, state, checksum, placement); }
    RecordFileRead Read(std::string_view text, bool goOn = true) {
        return ReadRecordText(state, text, target, low, high, checksum, [this, goOn](int line, int code) {
            errors.emplace_back(line, code);
            return goOn;
        });
    }

    Bytes bytes;
    ImageTarget target;
    State state;
    DataPlacement placement;
    std::uint32_t checksum = 0;
    std::uint32_t low = 0x12345678;  // the caller's values, to see whether a read touched them
    std::uint32_t high = 0x9ABCDEF0;
    Errors errors;
};

// The lines of a written text; fails when any line is not ended by CR LF.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos || text.find('\n', start) != end + 1) {
            ADD_FAILURE() << "line not ended by CR LF at offset " << start;
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

inline Bytes RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
    return bytes;
}

}  // namespace tavrel::testing
