#pragma once
// Writes programmer firmware files ("TavrelSCX.FWR") the way the host reads them, and
// builds firmware images that carry the identity text the upgraded box then reports.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace tavrel::sim {

// Layout of the file, in bytes.
inline constexpr std::size_t kFirmwareVersionAt = 7;
inline constexpr std::size_t kFirmwareVersionSize = 8;
inline constexpr std::size_t kFirmwareHeaderKeyAt = 15;
inline constexpr std::size_t kFirmwareEndAddressAt = 17;
inline constexpr std::size_t kFirmwareBodyLengthAt = 23;
inline constexpr std::size_t kFirmwareKeyTableAt = 25;
inline constexpr std::size_t kFirmwareKeyTableStored = 3290;
inline constexpr std::size_t kFirmwareKeyTableUsed = 4096;  // zeros after the stored part
inline constexpr std::size_t kFirmwareBodyAt = 3315;
inline constexpr std::size_t kFirmwareTrailerSize = 876;

// The image the host sends: 64 KiB at most, 2048 bytes per upgrade block, starting at
// programmer address 0x1000 with 1024 address units per block.
inline constexpr std::size_t kFirmwareImageCapacity = 65536;
inline constexpr std::size_t kFirmwareBlockBytes = 2048;
inline constexpr std::uint32_t kFirmwareStartAddress = 0x1000;
inline constexpr std::size_t kFirmwareMaxBlocks = kFirmwareImageCapacity / kFirmwareBlockBytes;

enum class FirmwareFileDefect { None, WrongChecksum, WrongMagic };

// The last address of an image of imageSize bytes: the host derives the block count
// from it as (end - 0x1000) / 1024 + 1.
std::uint16_t FirmwareEndAddressFor(std::size_t imageSize);

// The whole file. The version text is cut to 8 characters; the image may hold up to
// 64 KiB. Throws std::length_error for a larger image.
std::vector<std::uint8_t> ComposeFirmwareFile(std::string_view version, std::uint16_t endAddress,
                                              std::span<const std::uint8_t> image, tavrel::Random& random,
                                              FirmwareFileDefect defect = FirmwareFileDefect::None);

// ComposeFirmwareFile written to path; false with the reason in error.
bool WriteFirmwareFile(const std::string& path, std::string_view version, std::uint16_t endAddress,
                       std::span<const std::uint8_t> image, tavrel::Random& random, std::string& error,
                       FirmwareFileDefect defect = FirmwareFileDefect::None);

// An image of `blocks` upgrade blocks whose significant bytes carry the identity text
// (for example "Tavrel200KCP V3.0, 2026"). Only three bytes of every four are sent;
// the fourth is 0.
std::vector<std::uint8_t> MakeFirmwareImage(std::string_view identity, std::size_t blocks);

// The identity text carried by an image (empty when there is none).
std::string FindFirmwareIdentity(std::span<const std::uint8_t> image);

}  // namespace tavrel::sim
