#pragma once
// Host copies of the chip's memories, the bookkeeping of the last object file, the chip
// checksums, and the hex views of the images. Image index = chip address - start.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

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
    // The project file the images were loaded from, as an absolute path; empty once an
    // object file, a read-back or another part has changed them.
    std::string project;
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

void FillImages(MemoryImages& images, std::uint8_t value);

// The chip checksums of flash addresses start..end of an image whose index 0 is flashStart;
// a range past the image sums to nothing.
void StoreFlashSums(ChipChecksums& checksums, const MemoryImages& images, std::uint32_t flashStart,
                    std::uint32_t start, std::uint32_t end);
// The NVM checksums of the first nvmSize bytes of the NVM image (at most the image).
void StoreNvmSums(ChipChecksums& checksums, const MemoryImages& images, std::uint32_t nvmSize);

// The row of 16 bytes as the hex grids show it: address, 16 two-digit cells, characters.
std::string HexCell(std::uint8_t byte);
std::string CharacterColumn(const std::uint8_t* row16);

}  // namespace tavrel
