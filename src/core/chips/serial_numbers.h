#pragma once
// The rules of fixed data written into the image: how its text becomes bytes, and how
// much of the data area the programmers are sent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chips/target_chip.h"

namespace tavrel {

// How many bytes of the data area the programmers are sent, from NvmStart on: the NVM
// image for parts that have one, the option bytes for CPT parts, nothing for FG parts.
std::uint32_t DataAreaWrittenBytes(const TargetChip& chip);

// One byte from a hexadecimal token: only its last two digits count, other characters 0.
std::uint8_t HexTokenByte(const std::string& token);

// The bytes of the fixed data as typed: a string as GBK, or hexadecimal tokens separated
// by blanks; nothing when the string holds characters GBK cannot carry.
std::optional<std::vector<std::uint8_t>> FixedDataBytes(const std::string& text, bool hexadecimal);

}  // namespace tavrel
