#pragma once
// The line loop both record readers share: lines end at CR LF, LF or a lone CR (mixed
// too), a 16-bit line count, short lines skipped, the range copied out after every line handled,
// and each bad line put to the operator.

#include <cstring>
#include <string>
#include <string_view>

#include "images/file_io.h"
#include "images/hex_pairs.h"
#include "images/object_records.h"

namespace tavrel::record_lines {

// Stores a record's data pairs at their chip addresses; returns the sum of the bytes.
// Most records lie wholly inside the image and take the straight copy; StoreByte takes
// the others byte by byte.
inline std::uint32_t StoreDataPairs(const char* digits, std::uint32_t count, const ImageTarget& target,
                                    std::uint32_t address) {
    std::uint32_t sum = 0;
    const std::uint32_t index = address - target.base;
    if (index < target.image.size() && target.image.size() - index >= count) {
        std::uint8_t* inside = &target.image[index];
        for (std::uint32_t i = 0; i < count; ++i, digits += 2) {
            const std::uint8_t value = hex_pairs::PairAt(digits);
            sum += value;
            inside[i] = value;
        }
        return sum;
    }
    for (std::uint32_t i = 0; i < count; ++i, digits += 2) {
        const std::uint8_t value = hex_pairs::PairAt(digits);
        sum += value;
        StoreByte(target, address + i, value);
    }
    return sum;
}

// A record after the end-of-file record: the operator says whether the rest is read.
inline constexpr std::uint8_t kRecordAfterEnd = 6;

// parse(line, placement) returns the line's error code and keeps its own lowest/highest;
// endsFile(line) tells the end-of-file record. What follows it is not read unless it holds
// another record (files joined one after another): that is a bad line, and OK reads on.
template <class State, class Parse, class EndsFile>
RecordFileRead ReadLines(std::string_view text, State& state, std::uint32_t& lowOut, std::uint32_t& highOut,
                         const LineErrorHandler& onError, Parse parse, EndsFile endsFile) {
    RecordFileRead result;
    std::uint16_t lineNumber = 0;  // 16 bits: the count wraps on files of more than 65535 lines
    bool ended = false;
    std::size_t start = 0;
    // Kept between lines: a file of lone CRs must not be rescanned for an LF on every line.
    std::size_t nextLf = std::string_view::npos;
    while (start < text.size()) {
        if (nextLf == std::string_view::npos || nextLf < start) {
            nextLf = text.find('\n', start);
            if (nextLf == std::string_view::npos) nextLf = text.size();
        }
        const std::size_t end = nextLf;
        const void* cr = std::memchr(text.data() + start, '\r', end - start);
        std::string_view line;
        if (cr) {
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
            line = text.substr(start, at - start);
            start = at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1;
        } else {
            line = text.substr(start, end - start);
            start = end + 1;
        }
        ++lineNumber;
        if (line.size() < 3) continue;
        if (endsFile(line)) {
            ended = true;
            continue;
        }
        if (ended) {
            if (line.find_first_not_of(" \t\x1A") == std::string_view::npos) continue;
            ++result.errorLines;
            if (!onError || !onError(lineNumber, kRecordAfterEnd)) {
                result.status = ReadStatus::Aborted;
                break;
            }
            ended = false;
        }

        const std::uint8_t code = parse(line, result.placement);
        lowOut = state.lowest;
        highOut = state.highest;
        if (code != 0) {
            ++result.errorLines;
            // Nobody to ask counts as "stop": loading past a bad line needs a yes.
            if (!onError || !onError(lineNumber, code)) {
                result.status = ReadStatus::Aborted;
                break;
            }
        }
    }
    result.endRecord = ended;
    return result;
}

// A whole file through readText, or CannotOpen with the reason.
template <class ReadText>
RecordFileRead ReadFile(const std::string& path, ReadText readText) {
    FileContents file;
    RecordFileRead result;
    if (!file.Open(path, result.error)) {
        result.status = ReadStatus::CannotOpen;
        return result;
    }
    return readText(file.bytes());
}

}  // namespace tavrel::record_lines
