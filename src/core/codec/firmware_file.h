#pragma once
// The programmers' firmware file: validated and unscrambled at start-up, its version
// compared with what the programmers report.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel {

// Looked for in the working folder at start-up.
inline constexpr const char* kFirmwareFileName = "TavrelSCX.FWR";
inline constexpr std::size_t kFirmwareImageSize = 65536;
inline constexpr std::uint32_t kFirmwareStartAddress = 0x1000;

struct FirmwareImage {
    std::string version;  // "V1.05"; empty when the file carries none
    std::uint32_t endAddress = 0;
    std::array<std::uint8_t, kFirmwareImageSize> image{};
    // Blocks of 2048 image bytes, each covering 1024 programmer addresses.
    int BlockCount() const;
};

// Validates and unscrambles the file's bytes: false when the magic, the length or the
// checksum is wrong.
bool ParseFirmwareFile(const std::string& bytes, FirmwareImage& firmware);

}  // namespace tavrel
