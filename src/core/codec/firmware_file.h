#pragma once
// The programmers' firmware file: validated and unscrambled at start-up, its version
// compared with what the programmers report.

#include <array>
#include <cstdint>
#include <string>

namespace tavrel {

class App;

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

// Reads and validates the file; sets firmwareFileValid and, when valid, the firmware.
void LoadFirmwareFile(App& app, const std::string& path);
// The same over the file's bytes: false when the magic or the checksum is wrong.
bool ParseFirmwareFile(const std::string& bytes, FirmwareImage& firmware);

}  // namespace tavrel
