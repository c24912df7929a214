#include "images/object_files.h"

#include <algorithm>
#include <cctype>

#include "images/file_io.h"
#include "images/memory_images.h"
#include "shell/app.h"
#include "shell/text_format.h"

namespace tavrel {
namespace {

constexpr std::size_t kBinCap = 0x100000;  // 1 MiB

FileDialogSpec OpenDialog1() {
    FileDialogSpec dialog;
    dialog.filters = {{"All Files (*.*)", "*.*"},
                      {"All Binary Files (*.Bin)", "*.Bin"},
                      {"All Intel Hex Files (*.Hex)", "*.Hex"},
                      {"All Motorola Hex Files(*.S19)", "*.S19;"},
                      {"All Hex/Binary Files (*.Hex,*.S1*,*.Bin)", "*.Hex;*.S1*;*.Bin"}};
    dialog.defaultExtension = "*.BIN";
    dialog.filterIndex = 5;
    return dialog;
}

FileDialogSpec SaveDialog1() {
    FileDialogSpec dialog;
    dialog.filters = {{"All Binary Files(*.BIN)", "*.BIN"},
                      {"Intel Hex Files(*.HEX)", "*.HEX"},
                      {"Motorola S-record Files(*.mot)", "*.S19"}};
    dialog.defaultExtension = "*.bin";
    dialog.filterIndex = 1;
    return dialog;
}

LineErrorHandler AskOnLineError(App& app) {
    return [&app](int line, int code) {
        return app.prompts().okAbort(Printf("Line %d Data Error : %d.", line, code)) == PromptAnswer::Ok;
    };
}

void ReportDropped(App& app, const DroppedBytes& dropped) {
    if (dropped.count == 0) return;
    app.panel.AddMessageLine(Printf("%llu bytes outside the image were not loaded: 0x%08X-0x%08X.",
                                    static_cast<unsigned long long>(dropped.count), dropped.lowAddress,
                                    dropped.highAddress));
}

// What the file holds, read before anything of the running setup changes.
struct PreparedFile {
    ObjectFormat format = ObjectFormat::None;
    MappedFile file;
    std::uint32_t binOffset = 0;
    std::string_view bytes() const { return file.bytes(); }
};

std::optional<PreparedFile> PrepareObjectFile(App& app, const std::string& path, const BinOffsetSource& binOffset) {
    if (!app.state.chipSelected) {
        app.prompts().info("请先选择芯片型号！");
        return std::nullopt;
    }
    PreparedFile file;
    file.format = FormatByExtension(path);
    if (file.format == ObjectFormat::None) return file;
    std::string error;
    if (!file.file.Open(path, error)) {
        app.prompts().error("Cannot open file \"" + path + "\": " + error);
        return std::nullopt;
    }
    if (file.format == ObjectFormat::Binary) {
        const auto offset = binOffset();
        if (!offset) {
            app.panel.AddMessageLine("BIN file \"" + path + "\" not loaded: no load address confirmed.");
            return std::nullopt;
        }
        file.binOffset = *offset;
    }
    return file;
}

void ReadIntoFlash(App& app, const PreparedFile& file) {
    const ImageTarget target{app.images.MainFlashImage, app.chip.FlashStart};
    LoadedFile& loaded = app.loadedFile;
    RecordFileRead read;
    switch (file.format) {
    case ObjectFormat::IntelHex:
        read = ReadIntelHexText(file.bytes(), target, loaded.lowAddress, loaded.highAddress, loaded.fileChecksum,
                                AskOnLineError(app));
        break;
    case ObjectFormat::SRecord:
        read = ReadSRecordText(file.bytes(), target, loaded.lowAddress, loaded.highAddress, loaded.fileChecksum,
                               AskOnLineError(app));
        break;
    case ObjectFormat::Binary: {
        const std::uint32_t last =
            ReadBinBytes(file.bytes(), app.images.MainFlashImage, file.binOffset & ~0xFu, loaded.fileChecksum);
        loaded.lowAddress = app.chip.FlashStart + file.binOffset;
        loaded.highAddress = app.chip.FlashStart + file.binOffset + last;
        break;
    }
    case ObjectFormat::None: break;
    }
    ReportDropped(app, read.dropped);
}

void FinishObjectLoad(App& app) {
    const TargetChip& chip = app.chip;
    if (chip.Family == ChipFamily::CPT && app.loadedFile.highAddress > chip.FlashEnd) ExtractOptionData(app);
    app.panel.AddEmptyLine();
    ReportLoadedImage(app, chip.FlashStart, chip.FlashEnd);
    ShowFlashView(app, chip.FlashStart, chip.FlashEnd);
    if (chip.Family == ChipFamily::CPT) ShowOptionView(app);
    else if (chip.NvmSize > 0) ShowNvmView(app);
}

void LoadPrepared(App& app, const PreparedFile& file) {
    app.state.fileLoaded = true;
    ReadIntoFlash(app, file);
    FinishObjectLoad(app);
}

}  // namespace

ObjectFormat FormatByExtension(const std::string& path) {
    const std::string extension = UpperExtension(path);
    if (extension == ".HEX") return ObjectFormat::IntelHex;
    if (extension.size() >= 4 && extension[1] == 'S' && extension[2] == '1' &&
        std::isdigit(static_cast<unsigned char>(extension[3])))
        return ObjectFormat::SRecord;
    if (extension == ".BIN") return ObjectFormat::Binary;
    return ObjectFormat::None;
}

std::optional<std::uint32_t> BinOffsetForAddress(App& app, std::uint32_t address) {
    const TargetChip& chip = app.chip;
    if (address < chip.FlashStart || address > chip.FlashEnd) {
        app.prompts().error(
            Printf("地址0x%08X超出芯片Flash地址空间0x%08X-0x%08X！", address, chip.FlashStart, chip.FlashEnd));
        return std::nullopt;
    }
    return address - chip.FlashStart;
}

std::optional<std::uint32_t> AskBinOffset(App& app) {
    OfsAddrFormShow(app);
    app.platform.dialogs.showModal(app.dialogs.TFormOfsAddr);
    if (app.dialogs.TFormOfsAddr.modalResult() != ModalResult::Ok) return std::nullopt;
    return app.binOffset;
}

ObjectLoad OpenObjectFile(App& app, const std::string& path, const BinOffsetSource& binOffset) {
    const auto file = PrepareObjectFile(app, path, binOffset);
    if (!file) return {};
    app.panel.AddMessageLine("File \"" + path + "\" has been loaded!");
    FillImages(app, FillValue(app));
    const std::string name = FileNamePart(path);
    app.main.ProductEdit.setText(name);
    app.main.StatusBarX.setPanelText(2, path);
    app.loadedFile.fileChecksum = 0;
    app.loadedFile.fileName = name;
    LoadPrepared(app, *file);
    return {true};
}

ObjectLoad LoadMoreObjectFile(App& app, const std::string& path, const BinOffsetSource& binOffset) {
    const auto file = PrepareObjectFile(app, path, binOffset);
    if (!file) return {};
    app.panel.AddMessageLine("File \"" + path + "\" has been loaded!");
    LoadPrepared(app, *file);
    return {true};
}

bool LoadNvmDataFile(App& app, const std::string& path) {
    const ObjectFormat format = FormatByExtension(path);
    MappedFile file;
    std::string error;
    if (format != ObjectFormat::None && !file.Open(path, error)) {
        app.prompts().error("Cannot open file \"" + path + "\": " + error);
        return false;
    }
    auto& nvm = app.images.NvmImage;
    nvm.fill(0xFF);
    const ImageTarget target{nvm, app.chip.FlashStart};
    std::uint32_t low = 0, high = 0;  // the range of an NVM file is not kept
    RecordFileRead read;
    if (format == ObjectFormat::IntelHex) {
        read = ReadIntelHexText(file.bytes(), target, low, high, app.loadedFile.fileChecksum, AskOnLineError(app));
    } else if (format == ObjectFormat::SRecord) {
        read = ReadSRecordText(file.bytes(), target, low, high, app.loadedFile.fileChecksum, AskOnLineError(app));
    } else if (format == ObjectFormat::Binary) {
        const std::string_view bytes = file.bytes();
        std::copy_n(bytes.begin(), std::min(bytes.size(), nvm.size()), nvm.begin());
    }
    ReportDropped(app, read.dropped);
    ShowNvmView(app);
    return true;
}

std::uint32_t ReadBinBytes(std::string_view bytes, std::span<std::uint8_t> destination, std::uint32_t firstIndex,
                           std::uint32_t& checksum) {
    const std::size_t size = std::min(bytes.size(), kBinCap);
    for (std::size_t i = 0; i < size; ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        checksum += b;
        // The offset lies inside the chip's flash and the file within 1 MiB, so the
        // 4 MiB image holds it; the check keeps that true whatever the caller passes.
        const std::size_t index = static_cast<std::size_t>(firstIndex) + i;
        if (index < destination.size()) destination[index] = b;
    }
    return static_cast<std::uint32_t>(size) - 1u;
}

bool WriteBinFile(const std::string& path, std::span<const std::uint8_t> bytes, std::int64_t first,
                  std::int64_t last, std::string& error) {
    std::string_view content;
    if (last >= first && first >= 0 && static_cast<std::size_t>(last) < bytes.size())
        content = {reinterpret_cast<const char*>(bytes.data()) + first, static_cast<std::size_t>(last - first + 1)};
    return ReplaceFile(path, content, error);
}

bool SaveFlashImage(App& app, const std::string& path, int filterIndex, std::string& error) {
    const TargetChip& chip = app.chip;
    const auto& image = app.images.MainFlashImage;
    const std::int64_t lastIndex = std::min<std::int64_t>(chip.FlashEnd - chip.FlashStart, image.size() - 1);
    switch (filterIndex) {
    case 2: return WriteIntelHexFile(path, image, chip.FlashStart, chip.FlashStart, chip.FlashStart + lastIndex, error);
    case 3: return WriteSRecordFile(path, image, chip.FlashStart, chip.FlashStart, chip.FlashStart + lastIndex, error);
    default: return WriteBinFile(path, image, 0, lastIndex, error);
    }
}

bool SaveNvmImage(App& app, const std::string& path, std::string& error) {
    const std::int64_t size = std::min<std::int64_t>(app.chip.NvmSize, kNvmImageSize);
    return WriteBinFile(path, app.images.NvmImage, 0, size - 1, error);
}

void FileOpenBtnClick(App& app) {
    if (!app.state.chipSelected) {
        app.prompts().info("请先选择芯片型号！");
        return;
    }
    const auto choice = app.prompts().openFile(OpenDialog1());
    if (choice) OpenObjectFile(app, choice->path, [&app] { return AskBinOffset(app); });
}

void SpdBtnLoadMoreClick(App& app) {
    if (!app.state.chipSelected) {
        app.prompts().info("请先选择芯片型号！");
        return;
    }
    const auto choice = app.prompts().openFile(OpenDialog1());
    if (choice) LoadMoreObjectFile(app, choice->path, [&app] { return AskBinOffset(app); });
}

void LoadNVMDataFile1Click(App& app) {
    const auto choice = app.prompts().openFile(OpenDialog1());
    if (choice) LoadNvmDataFile(app, choice->path);
}

void FileSaveBtnClick(App& app) {
    const auto choice = app.prompts().saveFile(SaveDialog1());
    if (!choice) return;
    std::string error;
    if (!SaveFlashImage(app, choice->path, choice->filterIndex, error))
        app.prompts().error("Cannot write file \"" + choice->path + "\": " + error);
}

void SaveNVMDatatoFile1Click(App& app) {
    const auto choice = app.prompts().saveFile(SaveDialog1());
    if (!choice) return;
    std::string error;
    if (!SaveNvmImage(app, choice->path, error))
        app.prompts().error("Cannot write file \"" + choice->path + "\": " + error);
}

}  // namespace tavrel
