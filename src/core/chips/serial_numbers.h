#pragma once
// The rules of fixed data written into the image: how its text becomes bytes, and how
// much of the data area the programmers are sent.

#include <array>
#include <cstddef>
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

inline constexpr std::uint64_t kLastSerialNumber = 0xFFFFFFFFu;
inline constexpr std::size_t kSerialNumberBytes = 4;

// A number handed out and the one after it; refused (why says so) when the increment is 0
// (every chip would hold the same number) or the numbers are used up: they stop at
// 0xFFFFFFFF and never wrap to numbers already given.
struct SerialNumberTaken {
    std::optional<std::uint32_t> number;
    std::uint64_t next = 0;
    std::string why;
};
SerialNumberTaken TakeSerialNumber(std::uint64_t next, std::uint16_t increment);

// The four bytes of a number as the chip holds them.
std::array<std::uint8_t, kSerialNumberBytes> SerialNumberBytes(std::uint32_t number, bool bigEndian);
std::uint32_t SerialNumberFromBytes(const std::array<std::uint8_t, kSerialNumberBytes>& bytes, bool bigEndian);

// Where the number lies in the flash image (offset from FlashStart), or nothing when its
// four bytes do not all lie in the part's flash.
std::optional<std::uint32_t> SerialNumberOffset(const TargetChip& chip, std::uint32_t address);

// Why numbers with these settings cannot go into the part's chips (the address leaves the
// flash, or every chip would hold the same number); empty when they can.
std::string SerialNumberSettingsProblem(const TargetChip& chip, std::uint32_t address, std::uint16_t increment);

// Box `index` of boxes downloaded together for stand-alone work numbers its chips from its
// own range of `rangeLength` numbers; nothing when that range would pass 0xFFFFFFFF.
std::optional<std::uint32_t> StandaloneRangeStart(std::uint32_t start, std::uint16_t increment, std::uint32_t rangeLength,
                                                  int index);

}  // namespace tavrel
