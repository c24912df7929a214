#pragma once
// The payload structures the programmers receive: the 64-byte settings block carried by
// most commands and the 512-byte stand-alone configuration record, which the project
// file stores as well. Plain records in, bytes out, and back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "codec/programming_settings.h"

namespace tavrel {

inline constexpr std::size_t kSettingsBlockSize = 64;
inline constexpr std::size_t kOfflineRecordSize = 512;
inline constexpr std::size_t kRecordOptionBytes = 128;
inline constexpr std::size_t kRecordRandomBytes = 64;

// The target chip as the programmers know it: its three codes and its geometry.
struct ChipCodes {
    std::uint8_t modelCode = 0;
    std::uint8_t familyCode = 0;
    std::uint8_t catalogIndex = 0;
    std::uint8_t familyFlags = 0;
    std::uint16_t flashKB = 0;
    std::uint16_t pageCount = 0;
    std::uint16_t pageSize = 0;
    std::uint16_t nvmSize = 0;
    std::uint32_t flashStart = 0;
    std::uint32_t nvmStart = 0;
    std::uint8_t optionDataLength = 0;
};

// The 16-bit checksums of the images the programmers check their chips against.
struct ImageChecksums {
    std::uint16_t flashCrc = 0;
    std::uint16_t flashAcc = 0;
    std::uint16_t nvmCrc = 0;
    std::uint16_t nvmAcc = 0;
};

struct SettingsBlock {
    ChipCodes chip;
    ProgrammingSettings settings;  // the serial-number and count-limit fields travel in the record only
    ImageChecksums sums;
    std::array<std::uint16_t, 3> projectWords{};
    std::uint8_t randomByte = 0;   // a fresh draw below 255 in every block
    std::uint16_t blockWord = 0;   // 0 in command frames, a random word in the record
};

struct OfflineRecord {
    SettingsBlock block;
    std::uint32_t fileChecksum = 0;
    std::array<std::uint8_t, kRecordOptionBytes> optionBytes{};
    std::string chipName;  // UTF-8; sent in the operator's code page, "?" when empty
    std::string product;
    std::array<std::uint8_t, kRecordRandomBytes> randomBytes{};
};

// Writes the settings block at out.
void WriteSettingsBlock(const SettingsBlock& block, std::uint8_t* out);
SettingsBlock ReadSettingsBlock(const std::uint8_t* in);

// Writes the whole stand-alone record, with its own CRC and byte sum, at out.
void WriteOfflineRecord(const OfflineRecord& record, std::uint8_t* out);
// Reads the record's fields whatever its checks say; the texts come back in UTF-8.
OfflineRecord ReadOfflineRecord(const std::uint8_t* in);
// The record starts "ZWLP" and its CRC and byte sum hold.
bool OfflineRecordIntact(const std::uint8_t* in);

// Starts a command frame: code, parameter and the chip's three codes.
void WriteCommandHeader(std::uint8_t* frame, std::uint8_t code, std::uint16_t parameter, const ChipCodes& chip);

// 4096 image bytes of a block (blockIndex counts 1024s); positions past the image read
// as erased.
inline constexpr std::size_t kBlockBytes = 4096;
void CopyImageBlock(std::span<const std::uint8_t> image, std::uint16_t blockIndex, std::uint8_t* out);

}  // namespace tavrel
