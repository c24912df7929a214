#pragma once
// What "run" can tell of its arguments before any port is opened: contradictions, names
// that do not exist, files that are one another and the read-address range.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run_command.h"

namespace tavrel::cli {

// The ports named on the command line (comma-separated paths or globs).
std::vector<std::string> PortPatterns(const std::string& commaSeparated);

struct ReadAddressRange {
    std::uint32_t address = 0;
    std::uint16_t length = 0;
};

// read-address ADDR LEN: ADDR on a 16-byte boundary, LEN a multiple of 16 from 16 to
// 4096 (what one reply carries). Anything else is refused rather than read rounded.
std::optional<ReadAddressRange> ParseReadAddress(const std::vector<std::string>& operands, std::string& problem);

// The usage problem with the arguments, or none. The read-address range, once parsed, is
// kept for the run.
std::optional<std::string> CheckArguments(const RunOptions& options, std::optional<ReadAddressRange>& range);

}  // namespace tavrel::cli
