/*
 * Keeps a station's checksums current and tells the panel about its images: the loaded file, the
 * code flash, the NVM data and a read-back. Sums are stored in station.checksums first and printed
 * from there. ExtractOptionData fills the NVM and option images out of the flash image. After a
 * read-back, NameReadBackImage has to run before SayReadBackImage, which prints the sums and the
 * origin it left.
 */
#include "setup/image_report.h"

#include <algorithm>

#include "chips/family_profile.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

// Prints the stored sums without computing them, so StoreFlashSums has to run first.
void AddFlashChecksumLine(Station& station) {
    station.panel.AddMessageLine(Printf("芯片Code Flash CRC/ACC CheckSum = 0x%04X/0x%04X", station.checksums.flashCrc,
                                        station.checksums.flashAcc));
}

}  // namespace

void ReportLoadedImage(Station& station, std::uint32_t start, std::uint32_t end) {
    StoreFlashSums(station.checksums, station.images, station.chip.FlashStart, start, end);
    MessagePanel& panel = station.panel;
    const LoadedFile& file = station.loadedFile;
    panel.AddEmptyLine();
    panel.AddMessageLine(Printf("加载文件地址空间   ：0x%08X-0x%08X.", file.lowAddress, file.highAddress));
    panel.AddMessageLine(Printf("加载文件校验和数据 ：0x%08X", file.fileChecksum));
    panel.AddEmptyLine();
    panel.AddMessageLine(Printf("芯片Code Flash地址空间  ：0x%08X-0x%08X.", station.chip.FlashStart, station.chip.FlashEnd));
    AddFlashChecksumLine(station);
    panel.AddEmptyLine();
}

void RefreshFlashChecksums(Station& station, std::uint32_t start, std::uint32_t end) {
    StoreFlashSums(station.checksums, station.images, station.chip.FlashStart, start, end);
    AddFlashChecksumLine(station);
}

void ExtractOptionData(Station& station) {
    TargetChip& chip = station.chip;
    // A file that ends within the flash carries no option bytes; the NVM and option images then
    // stay as they are.
    if (!OptionBytesInDataArea(chip) || station.loadedFile.highAddress <= chip.FlashEnd) return;
    MemoryImages& images = station.images;
    // The mask keeps the index into the flash image to 20 bits, so it wraps at 0x100000.
    for (std::uint32_t k = 0; k < 1024; ++k) images.NvmImage[k] = images.MainFlashImage[(chip.NvmStart + k) & 0xFFFFF];
    std::copy_n(images.NvmImage.begin(), kOptionImageSize, images.OptionImage.begin());
    int highest = -1;
    for (int i = 0; i < static_cast<int>(kOptionImageSize); ++i)
        if (images.OptionImage[i] != 0xFF) highest = i;
    // All 0xFF: the 8-bit computation (0xFF | 0x0F) + 1 wraps to 0. Past the 128 option
    // bytes the programmers receive the length stops at 128: wrapping there to 0 would
    // tell them there is nothing to write.
    constexpr int kOptionBytesSent = 128;
    // The length goes up to a multiple of 16: a last used byte at 0x13 gives (0x13 | 0x0F) + 1 =
    // 0x20, and one at 200 gives 208, capped to 128.
    chip.OptionDataLength =
        highest < 0 ? 0 : static_cast<std::uint8_t>(std::min((highest | 0x0F) + 1, kOptionBytesSent));
}

bool ReportNvmData(Station& station, SettingsChoices& choices, bool followData) {
    const TargetChip& chip = station.chip;
    station.panel.AddMessageLine(Printf("芯片EEP/NVM Data地址空间 = 0x%04X-0x%04X.", chip.NvmStart, chip.NvmEnd));
    // Capped at the image's size, so the blank check below stays within the buffer.
    const std::uint32_t nvmSize = std::min<std::uint32_t>(chip.NvmSize, kNvmImageSize);
    StoreNvmSums(station.checksums, station.images, nvmSize);
    station.panel.AddMessageLine(
        Printf("芯片NVM CRC/ACC CheckSum = 0x%04X/0x%04X", station.checksums.nvmCrc, station.checksums.nvmAcc));
    if (nvmSize == 0) {
        choices.nvmData = false;  // nothing there to write
        return false;
    }
    // Without followData the choice keeps its value; only an NVM size of 0, above, turns it off
    // regardless.
    if (followData) {
        const std::uint8_t* nvm = station.images.NvmImage.data();
        const std::size_t shown = nvmSize / 16 * 16;
        choices.nvmData = std::any_of(nvm, nvm + shown, [](std::uint8_t b) { return b != 0xFF; });
    }
    return true;
}

ReadBackOrigin NameReadBackImage(Station& station, int channel) {
    StoreFlashSums(station.checksums, station.images, station.chip.FlashStart, station.chip.FlashStart,
                   station.chip.FlashEnd);
    LoadedFile& file = station.loadedFile;
    // Takes the old file name before it is overwritten below; SayReadBackImage needs it for its
    // "no longer" part.
    ReadBackOrigin origin{channel, station.clock().longTime(), file.fileName};
    // What is programmed and recorded from now on is the read-back, under its own name: the
    // record rows, the next download's checksum and a project saved now all say so.
    file.fileName = Printf("Read back from channel %d at %s", channel + 1, origin.when.c_str());
    // The sum comes from the StoreFlashSums call above, which therefore has to stay ahead of this
    // line.
    file.fileChecksum = station.checksums.flashAcc32;
    file.project.clear();
    file.lowAddress = station.chip.FlashStart;
    file.highAddress = station.chip.FlashEnd;
    station.recordProductName = file.fileName;
    return origin;
}

void SayReadBackImage(Station& station, const ReadBackOrigin& origin) {
    const ChipChecksums& sums = station.checksums;
    // Channels count from 0 in the code and from 1 in messages.
    std::string line = Printf("Image now holds the Main Flash read from channel %d at %s, CRC/ACC 0x%04X/0x%04X",
                              origin.channel + 1, origin.when.c_str(), sums.flashCrc, sums.flashAcc);
    if (!origin.previousFile.empty()) line += ", no longer " + origin.previousFile;
    station.panel.AddMessageLine(line + ".");
}

}  // namespace tavrel
