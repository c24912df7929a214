/*
 * Fills the host images, sums and CRCs ranges of them, and formats bytes for the hex rows. Both
 * Store functions turn their range into inclusive image indices, run ByteSum32 and FrameCrc over
 * it, and write just their own fields of the shared ChipChecksums. A range they turn away gives
 * zeros without an image byte being read.
 */
#include "images/memory_images.h"

#include <algorithm>

#include "codec/frame_codec.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

constexpr std::uint32_t kMaxIndex = 0xFFFFFF;

}  // namespace

std::uint32_t ByteSum32(const std::uint8_t* bytes, std::uint32_t first, std::uint32_t last) {
    if (last < first || first > kMaxIndex || last > kMaxIndex) return 0;
    std::uint32_t sum = 0;
    // With last at most 0xFFFFFF, i can step past it and end the loop; a last of 0xFFFFFFFF would
    // wrap i to 0 and loop forever.
    for (std::uint32_t i = first; i <= last; ++i) sum += bytes[i];
    return sum;
}

void FillImages(MemoryImages& images, std::uint8_t value) {
    images.MainFlashImage.fill(value);
    images.NvmImage.fill(value);
}

void StoreFlashSums(ChipChecksums& checksums, const MemoryImages& images, std::uint32_t flashStart,
                    std::uint32_t start, std::uint32_t end) {
    const std::uint32_t first = start - flashStart;
    const std::uint32_t last = end - flashStart;
    // Indices past the image would read outside it; such a range sums to nothing.
    const bool pastImage = last >= kMainFlashImageSize && last >= first;
    const std::uint8_t* image = images.MainFlashImage.data();
    const std::uint32_t acc32 = pastImage ? 0 : ByteSum32(image, first, last);
    checksums.flashCrc = pastImage ? 0 : FrameCrc(image, first, last);
    checksums.flashAcc32 = acc32;
    // Keeps the low 16 bits: a sum of 0x00012345 is stored as 0x2345.
    checksums.flashAcc = static_cast<std::uint16_t>(acc32);
}

void StoreNvmSums(ChipChecksums& checksums, const MemoryImages& images, std::uint32_t nvmSize) {
    nvmSize = std::min<std::uint32_t>(nvmSize, kNvmImageSize);
    const std::uint8_t* nvm = images.NvmImage.data();
    // Zero is tested first because nvmSize - 1 would wrap to 0xFFFFFFFF.
    checksums.nvmCrc = nvmSize == 0 ? 0 : FrameCrc(nvm, 0, nvmSize - 1);
    checksums.nvmAcc = static_cast<std::uint16_t>(nvmSize == 0 ? 0 : ByteSum32(nvm, 0, nvmSize - 1));
}

std::string HexCell(std::uint8_t byte) { return Printf("%02X", byte); }

std::string CharacterColumn(const std::uint8_t* row16) {
    std::string text(16, '.');
    for (int j = 0; j < 16; ++j)
        if (row16[j] >= 0x20 && row16[j] <= 0x7F) text[j] = static_cast<char>(row16[j]);
    return text;
}

}  // namespace tavrel
