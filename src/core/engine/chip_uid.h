#pragma once
// A chip's unique ID: the 12 bytes its ID read answers with, as the panel and the rows
// show them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel {

inline constexpr std::size_t kChipUidBytes = 12;
using ChipUid = std::array<std::uint8_t, kChipUidBytes>;

// 24 hex digits, upper case, nothing between them: what a row names the chip by.
std::string ChipUidText(const ChipUid& uid);
// The panel's line: "UID=" and each byte as two hex digits and a space.
std::string ChipUidLine(const ChipUid& uid);

}  // namespace tavrel
