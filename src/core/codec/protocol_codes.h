#pragma once
// Command codes, sub-commands and the fixed keys both ends of the serial protocol share.
// The keys are chosen once: programmers and firmware files made for this system use
// the same values, so they never change.

#include <cstddef>
#include <cstdint>

#include "codec/status_codes.h"

namespace tavrel {

// Commands (byte 0 of a command frame).
inline constexpr std::uint8_t kCmdConfigDownload = 0x53;
inline constexpr std::uint8_t kCmdMainDownload = 0x55;
inline constexpr std::uint8_t kCmdNvmDownload = 0x5A;
inline constexpr std::uint8_t kCmdChipOperation = 0x93;
inline constexpr std::uint8_t kCmdProgramBlock = 0x95;
inline constexpr std::uint8_t kCmdNvmWriteBlock = 0x99;
inline constexpr std::uint8_t kCmdReadMainBlock = 0x9B;
inline constexpr std::uint8_t kCmdReadNvmBlock = 0x9D;
inline constexpr std::uint8_t kCmdRestart = 0x8A;
inline constexpr std::uint8_t kCmdFirmwareBlock = 0xB7;
inline constexpr std::uint8_t kCmdFirmwareFinish = 0xBD;

// Sub-commands of kCmdChipOperation (the frame's parameter).
inline constexpr std::uint16_t kOpErase = 3;
inline constexpr std::uint16_t kOpBlankCheck = 5;
inline constexpr std::uint16_t kOpReadOption = 0x33;
inline constexpr std::uint16_t kOpWriteOption = 0x35;
inline constexpr std::uint16_t kOpReadChipId = 0x3C;
inline constexpr std::uint16_t kOpReadMemory = 0x79;

// The configuration download's two scrambling constants (top bits set).
inline constexpr std::uint8_t kConfigScrambleKey0 = 0xA6;
inline constexpr std::uint8_t kConfigScrambleKey1 = 0xD9;

// XORs the configuration payload with the masks of the frame parameter; applying it
// twice restores the payload, so the programmer side uses the same routine.
inline void ScrambleConfigPayload(std::uint8_t* payload, std::size_t count, std::uint16_t parameter) {
    const auto m0 = static_cast<std::uint8_t>((kConfigScrambleKey0 ^ (parameter & 0xFF)) | 0x80);
    const auto m1 = static_cast<std::uint8_t>((kConfigScrambleKey1 ^ (parameter >> 8)) | 0x80);
    for (std::size_t i = 0; i < count; ++i) payload[i] ^= (i % 2 == 0) ? m0 : m1;
}

// The firmware file: its magic "TavFmWr" is stored XORed with this key.
inline constexpr std::uint8_t kFirmwareMagicKey = 0x3C;
inline constexpr char kFirmwareMagic[] = "TavFmWr";

// Identity of the supported programmer and of one that wants new firmware.
inline constexpr char kSupportedModel[] = "Tavrel200KCP";
inline constexpr char kUpgradeModel[] = "Tavrel200X";

}  // namespace tavrel
