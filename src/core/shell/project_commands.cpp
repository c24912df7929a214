#include "shell/project_commands.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "chips/catalogue.h"
#include "chips/family_profile.h"
#include "shell/chip_selection.h"
#include "images/file_io.h"
#include "codec/command_frames.h"
#include "engine/command_sending.h"
#include "codec/frame_codec.h"
#include "shell/app.h"
#include "shell/image_views.h"
#include "shell/settings_panel.h"
#include "text/text_encoding.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

void ApplyContents(App& app, const ProjectContents& c) {
    TargetChip& chip = app.chip;
    chip.ModelCode = c.modelCode;
    chip.PartName = c.partName;
    chip.Family = NormalizeFamily(c.family);
    chip.FlashKB = static_cast<std::uint16_t>(c.flashBytes / 1024);
    chip.NvmSize = c.nvmSize;
    chip.FlashStart = c.flashStart;
    chip.NvmStart = c.nvmStart;
    chip.AuxStart = c.auxStart;
    app.loadedFile = c.loadedFile;
    app.checksums.flashAcc32 = c.flashAcc32;
    app.checksums.flashAcc = c.flashAcc;
    app.checksums.flashCrc = c.flashCrc;
    app.checksums.nvmAcc = c.nvmAcc;
    app.checksums.nvmCrc = c.nvmCrc;
    app.projectWords[1] = c.projectWord2;
    app.projectWords[2] = c.projectWord3;
    std::copy(c.configBlock.begin(), c.configBlock.end(), app.configBuffer.begin());
    std::copy(c.flash.begin(), c.flash.end(), app.images.MainFlashImage.begin());
    std::copy(c.nvm.begin(), c.nvm.end(), app.images.NvmImage.begin());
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

std::uint8_t ComposeProjectFlags(App& app) {
    std::uint8_t flags = 0;
    if (app.main.ChkBoxSNDP.checked()) flags |= 0x01;
    if (app.main.SNOrderChk.checked()) flags |= 0x04;
    if (app.chip.IsCptA3) flags |= 0x08;
    if (app.projectReservedFlag) flags |= 0x10;
    if (app.settings.optionWrite) flags |= 0x20;
    return flags;
}

std::string ComposeProjectFile(App& app, std::uint8_t modelCode, std::uint8_t projectFlags) {
    const TargetChip& chip = app.chip;
    ProjectContents c;
    c.modelCode = modelCode;
    c.modelName = ModelNameForCode(modelCode);
    c.partName = chip.PartName;
    c.loadedFile = app.loadedFile;
    c.flashAcc32 = app.checksums.flashAcc32;
    c.countLimit = app.settings.countLimit;
    c.projectFlags = projectFlags;
    c.family = static_cast<std::uint8_t>(chip.Family);
    c.flashBytes = static_cast<std::uint32_t>(chip.FlashKB) * 1024u;
    c.nvmSize = chip.NvmSize;
    c.flashStart = chip.FlashStart;
    c.nvmStart = chip.NvmStart;
    c.auxStart = chip.AuxStart;
    c.flashAcc = app.checksums.flashAcc;
    c.flashCrc = app.checksums.flashCrc;
    c.nvmAcc = app.checksums.nvmAcc;
    c.nvmCrc = app.checksums.nvmCrc;
    c.projectWord3 = app.projectWords[2];
    c.projectWord2 = app.projectWords[1];
    const auto& flash = app.images.MainFlashImage;
    c.flash.assign(flash.begin(), flash.begin() + std::min<std::size_t>(c.flashBytes, flash.size()));
    const auto& nvm = app.images.NvmImage;
    c.nvm.assign(nvm.begin(), nvm.begin() + std::min<std::size_t>(c.nvmSize, nvm.size()));
    return ComposeProjectBytes(c, [&app] { return RandomByteBelow255(app); },
                               [&app](std::uint8_t* block) { BuildOfflineRecord(app, block); });
}

bool WriteProjectFile(App& app, const std::string& path, std::uint8_t modelCode, std::uint8_t projectFlags,
                      std::string& error) {
    if (!ReplaceFile(path, ComposeProjectFile(app, modelCode, projectFlags), error)) return false;
    const std::string created = "Created Project File : " + path;
    app.prompts().info(created);
    app.panel.AddMessageLine(created);
    return true;
}

void ApplyConfigRecord(App& app) {
    const OfflineRecord record = ReadOfflineRecord(app.configBuffer.data());
    const SettingsBlock& block = record.block;
    // The record carries every setting but the two write switches, which stay the window's.
    ProgrammingSettings& s = app.settings;
    const ProgrammingSettings kept = s;
    s = block.settings;
    s.nvmWrite = kept.nvmWrite;
    s.optionWrite = kept.optionWrite;

    TargetChip& chip = app.chip;
    chip.FamilyCode = block.chip.familyCode;
    chip.CatalogIndex = block.chip.catalogIndex;
    chip.FamilyFlags = block.chip.familyFlags;
    chip.FlashKB = block.chip.flashKB;
    chip.PageCount = block.chip.pageCount;
    chip.PageSize = block.chip.pageSize;
    chip.NvmSize = block.chip.nvmSize;
    chip.OptionDataLength = block.chip.optionDataLength;
    chip.FlashEnd = chip.FlashStart + static_cast<std::uint32_t>(chip.FlashKB) * 1024u - 1u;

    ChipChecksums& sums = app.checksums;
    sums.flashCrc = block.sums.flashCrc;
    sums.flashAcc = block.sums.flashAcc;
    sums.nvmCrc = block.sums.nvmCrc;
    sums.nvmAcc = block.sums.nvmAcc;
    std::copy(block.projectWords.begin(), block.projectWords.end(), app.projectWords.begin());
}

void RestoreProjectOptionBytes(App& app) {
    auto& option = app.images.OptionImage;
    const OfflineRecord record = ReadOfflineRecord(app.configBuffer.data());
    std::copy(record.optionBytes.begin(), record.optionBytes.end(), option.begin());
    if (!OptionBytesInDataArea(app.chip)) return;
    // The option view and editor of a CPT part work on the option/NVM image, so it holds
    // what will be programmed: all the record carries (past OptionDataLength that is the
    // erased value anyway), the rest of the area erased.
    auto& nvm = app.images.NvmImage;
    std::fill_n(nvm.begin(), 1024, 0xFF);
    std::copy_n(option.begin(), kRecordOptionBytes, nvm.begin());
    std::fill(option.begin() + kRecordOptionBytes, option.end(), 0xFF);
}

ProjectLoad LoadProject(App& app, const std::string& path) {
    app.panel.AddMessageLine("Load Dunmor Project file of \"" + path + "\" at " + app.clock().shortDate());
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
    app.panel.AddMessageLine(load.message);
    if (read.result != kProjectOk) return load;

    ApplyContents(app, read.contents);
    app.state.chipSelected = true;
    ApplyConfigRecord(app);
    // The chip change handling runs on every load, also when the name shown is the same.
    MainForm& main = app.main;
    if (main.MCUNameEdit.text() == app.chip.PartName) MCUNameEditChange(app);
    else main.MCUNameEdit.setText(app.chip.PartName);
    main.ProductEdit.setText(app.loadedFile.fileName);
    main.StatusBarX.setPanelText(2, app.loadedFile.fileName);
    ApplyConfigRecord(app);
    ReportLoadedImage(app, app.chip.FlashStart, app.chip.FlashEnd);
    ShowFlashView(app, app.chip.FlashStart, app.chip.FlashEnd);
    const std::uint8_t flags = read.contents.projectFlags;
    app.chip.IsCptA3 = (flags & 0x08) != 0;
    app.projectReservedFlag = (flags & 0x10) != 0;
    app.settings.optionWrite = (flags & 0x20) != 0 ? 1 : 0;
    // The family profile erased the option bytes above; the project's own are what it
    // was made to program.
    RestoreProjectOptionBytes(app);
    app.state.fileLoaded = true;
    ShowProgrammingSettings(app, flags);
    if (OptionBytesInDataArea(app.chip)) ShowOptionView(app);
    else if (app.chip.NvmSize > 0) ShowNvmData(app);  // the box stays as the project was saved
    return load;
}

void ShowProjectOutcome(App& app, const ProjectLoad& load) {
    if (!load.opened) app.prompts().error(load.message);
    else if (!app.state.quietProjectLoad) app.prompts().info(load.message);
}

namespace {

bool ProjectCanBeSaved(App& app) {
    if (!app.state.chipSelected) {
        app.prompts().info("未选择芯片型号！");
        return false;
    }
    if (!app.state.fileLoaded) {
        app.prompts().info("未加载目标文件！");
        return false;
    }
    return true;
}

bool WriteChosenProject(App& app, const std::string& path) {
    // The flags are composed after gathering, so optionWrite in them is the one of the
    // settings saved beside them, not of whatever command ran last.
    GatherProgrammingSettings(app);
    const std::uint8_t flags = ComposeProjectFlags(app);
    std::string error;
    if (WriteProjectFile(app, path, app.chip.ModelCode, flags, error)) return true;
    app.prompts().error("Cannot write file \"" + path + "\": " + error);
    return false;
}

}  // namespace

bool SaveProject(App& app, const std::string& path) { return ProjectCanBeSaved(app) && WriteChosenProject(app, path); }

void SavetoProjectFile1Click(App& app) {
    if (!ProjectCanBeSaved(app)) return;
    FileDialogSpec dialog;
    dialog.title = "Save to Tavrel200xx Project File";
    dialog.filters = {{"Tavrelxx Project File(*.qdx)", "*.qdx"}};
    dialog.defaultExtension = "*.QDX";
    if (const auto choice = app.prompts().saveFile(dialog)) WriteChosenProject(app, choice->path);
}

void SpdBtnLdPrjClick(App& app) {
    if (!app.ImageFreeToReplace("Project not loaded")) return;
    FileDialogSpec dialog;
    dialog.title = "Open Tavrel200xx Project File";
    dialog.filters = {{"Tavrelxx Project Files(*.qdx)", "*.qdx"}};
    dialog.defaultExtension = "*.QDX";
    const auto choice = app.prompts().openFile(dialog);
    if (choice) ShowProjectOutcome(app, LoadProject(app, choice->path));
}

}  // namespace tavrel
