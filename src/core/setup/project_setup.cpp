#include "setup/project_setup.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

#include "chips/catalogue.h"
#include "chips/family_profile.h"
#include "codec/command_frames.h"
#include "codec/frame_codec.h"
#include "engine/command_sending.h"
#include "images/file_io.h"
#include "setup/image_report.h"
#include "setup/part_setup.h"

namespace tavrel {
namespace {

// Rows name the project by a path that means the same from any working folder.
std::string ProjectPathForRecords(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

void ApplyContents(Station& station, const ProjectContents& c) {
    TargetChip& chip = station.chip;
    chip.ModelCode = c.modelCode;
    chip.PartName = c.partName;
    chip.Family = NormalizeFamily(c.family);
    chip.FlashKB = static_cast<std::uint16_t>(c.flashBytes / 1024);
    chip.NvmSize = c.nvmSize;
    chip.FlashStart = c.flashStart;
    chip.NvmStart = c.nvmStart;
    chip.AuxStart = c.auxStart;
    station.loadedFile = c.loadedFile;
    station.checksums.flashAcc32 = c.flashAcc32;
    station.checksums.flashAcc = c.flashAcc;
    station.checksums.flashCrc = c.flashCrc;
    station.checksums.nvmAcc = c.nvmAcc;
    station.checksums.nvmCrc = c.nvmCrc;
    station.projectWords[1] = c.projectWord2;
    station.projectWords[2] = c.projectWord3;
    std::copy(c.flash.begin(), c.flash.end(), station.images.MainFlashImage.begin());
    std::copy(c.nvm.begin(), c.nvm.end(), station.images.NvmImage.begin());
}

struct ImageSums {
    std::uint16_t crc = 0, acc = 0;
    std::uint32_t acc32 = 0;
};

ImageSums SumsOf(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    count = std::min(count, bytes.size());
    if (count == 0) return {};
    const auto last = static_cast<std::uint32_t>(count - 1);
    const std::uint32_t acc32 = ByteSum32(bytes.data(), 0, last);
    return {FrameCrc(bytes.data(), 0, last), static_cast<std::uint16_t>(acc32), acc32};
}

// The programmers check each chip against the checksums a project carries, so sums that
// are not those of its image (the image altered and the file sum mended, say) mean a
// damaged project, as a wrong file sum does. The NVM sums are the image's only where the
// host keeps them: parts with a data area of their own (a CPT part's holds option bytes).
bool StoredSumsMatchImages(const ProjectContents& c) {
    const SettingsBlock stored = ReadOfflineRecord(c.configBlock.data()).block;
    const ImageSums flash = SumsOf(c.flash, c.flash.size());
    if (c.flashAcc32 != flash.acc32 || c.flashAcc != flash.acc || c.flashCrc != flash.crc ||
        stored.sums.flashAcc != flash.acc || stored.sums.flashCrc != flash.crc)
        return false;
    TargetChip chip;
    chip.Family = NormalizeFamily(c.family);
    if (c.nvmSize == 0 || OptionBytesInDataArea(chip)) return true;
    const ImageSums nvm = SumsOf(c.nvm, std::min<std::size_t>(c.nvmSize, kNvmImageSize));
    return c.nvmAcc == nvm.acc && c.nvmCrc == nvm.crc && stored.sums.nvmAcc == nvm.acc && stored.sums.nvmCrc == nvm.crc;
}

}  // namespace

bool ProjectCanBeSaved(Station& station) {
    if (!station.state.chipSelected) {
        station.prompts().info("未选择芯片型号！");
        return false;
    }
    if (!station.state.fileLoaded) {
        station.prompts().info("未加载目标文件！");
        return false;
    }
    return true;
}

void ApplyConfigRecord(Station& station, const std::uint8_t* recordBytes) {
    const OfflineRecord record = ReadOfflineRecord(recordBytes);
    const SettingsBlock& block = record.block;
    // The record carries every setting but the two write switches, which stay the window's.
    ProgrammingSettings& s = station.settings;
    const ProgrammingSettings kept = s;
    s = block.settings;
    s.nvmWrite = kept.nvmWrite;
    s.optionWrite = kept.optionWrite;

    TargetChip& chip = station.chip;
    chip.FamilyCode = block.chip.familyCode;
    chip.CatalogIndex = block.chip.catalogIndex;
    chip.FamilyFlags = block.chip.familyFlags;
    chip.FlashKB = block.chip.flashKB;
    chip.PageCount = block.chip.pageCount;
    chip.PageSize = block.chip.pageSize;
    chip.NvmSize = block.chip.nvmSize;
    chip.OptionDataLength = block.chip.optionDataLength;
    chip.FlashEnd = chip.FlashStart + static_cast<std::uint32_t>(chip.FlashKB) * 1024u - 1u;

    ChipChecksums& sums = station.checksums;
    sums.flashCrc = block.sums.flashCrc;
    sums.flashAcc = block.sums.flashAcc;
    sums.nvmCrc = block.sums.nvmCrc;
    sums.nvmAcc = block.sums.nvmAcc;
    std::copy(block.projectWords.begin(), block.projectWords.end(), station.projectWords.begin());
}

void RestoreProjectOptionBytes(Station& station, const std::uint8_t* recordBytes) {
    auto& option = station.images.OptionImage;
    const OfflineRecord record = ReadOfflineRecord(recordBytes);
    std::copy(record.optionBytes.begin(), record.optionBytes.end(), option.begin());
    if (!OptionBytesInDataArea(station.chip)) return;
    // The option view and editor of a CPT part work on the option/NVM image, so it holds
    // what will be programmed: all the record carries (past OptionDataLength that is the
    // erased value anyway), the rest of the area erased.
    auto& nvm = station.images.NvmImage;
    std::fill_n(nvm.begin(), 1024, 0xFF);
    std::copy_n(option.begin(), kRecordOptionBytes, nvm.begin());
    std::fill(option.begin() + kRecordOptionBytes, option.end(), 0xFF);
}

ProjectLoad LoadProject(Station& station, SettingsChoices& choices, const std::string& path) {
    station.panel.AddMessageLine("Load Dunmor Project file of \"" + path + "\" at " + station.clock().shortDate());
    ProjectRead read = ReadProjectFile(path);
    if (read.result == kProjectOk && !StoredSumsMatchImages(read.contents)) read.result = kProjectBadChecksum;
    ProjectLoad load;
    load.opened = read.opened;
    load.result = read.result;
    if (!read.opened) {
        load.message = "Cannot open file \"" + path + "\": " + read.error;
        return load;
    }
    load.message = ProjectResultText(read.result);
    station.panel.AddMessageLine(load.message);
    if (read.result != kProjectOk) return load;

    const ProjectContents& contents = read.contents;
    const std::uint8_t* record = contents.configBlock.data();
    ApplyContents(station, contents);
    station.state.chipSelected = true;
    ApplyConfigRecord(station, record);
    // The chip change handling runs on every load, also when the part is the same.
    station.recordChipName = station.chip.PartName;
    TakeChosenPart(station, choices);
    station.recordProductName = station.loadedFile.fileName;
    ApplyConfigRecord(station, record);
    ReportLoadedImage(station, station.chip.FlashStart, station.chip.FlashEnd);
    const std::uint8_t flags = contents.projectFlags;
    load.projectFlags = flags;
    station.chip.IsCptA3 = (flags & 0x08) != 0;
    station.projectReservedFlag = (flags & 0x10) != 0;
    station.settings.optionWrite = (flags & 0x20) != 0 ? 1 : 0;
    // The family profile erased the option bytes above; the project's own are what it
    // was made to program.
    RestoreProjectOptionBytes(station, record);
    station.loadedFile.project = ProjectPathForRecords(path);  // after the part's set-up, which clears it
    station.state.fileLoaded = true;
    ShowSettings(station.settings, choices, flags, station.chip, station.panel);
    if (OptionBytesInDataArea(station.chip)) {
        load.dataArea = DataAreaShown::OptionBytes;
    } else if (station.chip.NvmSize > 0) {
        ReportNvmData(station, choices, false);  // the switch stays as the project was saved
        load.dataArea = DataAreaShown::Nvm;
    }
    return load;
}

std::uint8_t ComposeProjectFlags(const Station& station, const SettingsChoices& choices) {
    std::uint8_t flags = 0;
    if (choices.decimalSerial) flags |= 0x01;
    if (choices.bigEndianSerial) flags |= 0x04;
    if (station.chip.IsCptA3) flags |= 0x08;
    if (station.projectReservedFlag) flags |= 0x10;
    if (station.settings.optionWrite) flags |= 0x20;
    return flags;
}

std::string ComposeProjectFile(Station& station, std::uint8_t modelCode, std::uint8_t projectFlags) {
    const TargetChip& chip = station.chip;
    ProjectContents c;
    c.modelCode = modelCode;
    c.modelName = ModelNameForCode(modelCode);
    c.partName = chip.PartName;
    c.loadedFile = station.loadedFile;
    c.flashAcc32 = station.checksums.flashAcc32;
    c.countLimit = station.settings.countLimit;
    c.projectFlags = projectFlags;
    c.family = static_cast<std::uint8_t>(chip.Family);
    c.flashBytes = static_cast<std::uint32_t>(chip.FlashKB) * 1024u;
    c.nvmSize = chip.NvmSize;
    c.flashStart = chip.FlashStart;
    c.nvmStart = chip.NvmStart;
    c.auxStart = chip.AuxStart;
    c.flashAcc = station.checksums.flashAcc;
    c.flashCrc = station.checksums.flashCrc;
    c.nvmAcc = station.checksums.nvmAcc;
    c.nvmCrc = station.checksums.nvmCrc;
    c.projectWord3 = station.projectWords[2];
    c.projectWord2 = station.projectWords[1];
    const auto& flash = station.images.MainFlashImage;
    c.flash.assign(flash.begin(), flash.begin() + std::min<std::size_t>(c.flashBytes, flash.size()));
    const auto& nvm = station.images.NvmImage;
    c.nvm.assign(nvm.begin(), nvm.begin() + std::min<std::size_t>(c.nvmSize, nvm.size()));
    return ComposeProjectBytes(c, [&station] { return RandomByteBelow255(station); },
                               [&station](std::uint8_t* block) { BuildOfflineRecord(station, block); });
}

bool WriteProjectFile(Station& station, const std::string& path, std::uint8_t modelCode, std::uint8_t projectFlags,
                      std::string& error) {
    if (!ReplaceFile(path, ComposeProjectFile(station, modelCode, projectFlags), error)) return false;
    const std::string created = "Created Project File : " + path;
    station.prompts().info(created);
    station.panel.AddMessageLine(created);
    return true;
}

bool SaveProject(Station& station, SettingsChoices& choices, const std::string& path) {
    if (!ProjectCanBeSaved(station)) return false;
    // The flags are composed after gathering, so optionWrite in them is the one of the
    // settings saved beside them, not of whatever command ran last.
    GatherSettings(station.settings, choices, station.chip);
    const std::uint8_t flags = ComposeProjectFlags(station, choices);
    std::string error;
    if (WriteProjectFile(station, path, station.chip.ModelCode, flags, error)) return true;
    station.prompts().error("Cannot write file \"" + path + "\": " + error);
    return false;
}

}  // namespace tavrel
