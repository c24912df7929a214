#pragma once
// A headless run's JSON lines: each chip's record row, and the panel's text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/production_record.h"

namespace tavrel::cli {

// With the bytes a read-address returned, the row also carries "address" and "data" (hex).
std::string ChipResultJson(const ChipResult& result, const std::vector<std::uint8_t>& data = {},
                           std::optional<std::uint32_t> address = std::nullopt);
// Those bytes as plain result lines: channel, address and 16 bytes in hex, tab-separated.
std::vector<std::string> DataLines(int channel, std::uint32_t address, const std::vector<std::uint8_t>& data);
// A panel line as JSON: its time, its channel (null when it names none) and its text.
std::string PanelLineJson(const std::string& line);

}  // namespace tavrel::cli
