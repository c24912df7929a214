#pragma once
// Host copies of the chip's memories, the bookkeeping of the last object file, the chip
// checksums, and the hex views of the images. Image index = chip address - start.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

class App;
struct TargetChip;

inline constexpr std::size_t kMainFlashImageSize = 0x400000;  // 4 MiB
inline constexpr std::size_t kNvmImageSize = 4096;
inline constexpr std::size_t kOptionImageSize = 256;

struct MemoryImages {
    std::array<std::uint8_t, kMainFlashImageSize> MainFlashImage{};
    std::array<std::uint8_t, kNvmImageSize> NvmImage{};
    std::array<std::uint8_t, kOptionImageSize> OptionImage{};
    // The main flash as a read-back brings it in, block by block; MainFlashImage takes it
    // over only once the whole read has arrived. Empty while no read runs.
    std::vector<std::uint8_t> MainFlashReadBack;
};

struct LoadedFile {
    std::string fileName;          // name part of the file opened last
    std::uint32_t lowAddress = 0;
    std::uint32_t highAddress = 0;
    std::uint32_t fileChecksum = 0;  // wrapping sum of the data bytes read since the last open
};

struct ChipChecksums {
    std::uint16_t flashCrc = 0;
    std::uint32_t flashAcc32 = 0;
    std::uint16_t flashAcc = 0;
    std::uint16_t nvmCrc = 0;
    std::uint16_t nvmAcc = 0;
};

// Wrapping 32-bit sum of bytes[first..last]; 0 for an empty range or an index past 24 bits.
std::uint32_t ByteSum32(const std::uint8_t* bytes, std::uint32_t first, std::uint32_t last);

// 0x00 for FG parts, 0xFF for every other family.
std::uint8_t FillValue(const App& app);
std::uint8_t FillValue(const TargetChip& chip);
void FillImages(App& app, std::uint8_t value);

void ReportLoadedImage(App& app, std::uint32_t start, std::uint32_t end);
void RefreshFlashChecksums(App& app, std::uint32_t start, std::uint32_t end);
// Where the image came from after the main flash was read back into it.
struct ReadBackOrigin {
    int channel = 0;
    std::string when;          // the long time of the read's end
    std::string previousFile;  // what LoadedFile named before, if anything
};
// After the main flash was read back into the image: its checksums are computed and the
// loaded-file bookkeeping names the read-back (channel, time, the sum of its bytes) in
// place of the file loaded before, so the read's own record row already says so.
ReadBackOrigin NameReadBackImage(App& app, int channel);
// Then the status bar and the panel say the image holds what was read.
void ReportReadBackImage(App& app, const ReadBackOrigin& origin);
// Status bar panel 1: the chip checksum as last computed.
void ShowChipChecksum(App& app);
void ExtractOptionData(App& app);

void ShowFlashView(App& app, std::uint32_t start, std::uint32_t end);
void ClearFlashView(App& app);
void ShowNvmView(App& app);
void ShowOptionView(App& app);

// The row of 16 bytes as the hex grids show it: address, 16 two-digit cells, characters.
std::string HexCell(std::uint8_t byte);
std::string CharacterColumn(const std::uint8_t* row16);

}  // namespace tavrel
