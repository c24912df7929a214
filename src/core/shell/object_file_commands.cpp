#include "shell/object_file_commands.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "chips/family_profile.h"
#include "images/file_io.h"
#include "images/memory_images.h"
#include "shell/app.h"
#include "shell/image_views.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

// Of the option/NVM area the load cuts out of a CPT file, the programmers receive the
// option bytes only: the rest lands nowhere in the chip.
constexpr std::size_t kOptionBytesSent = 128;

constexpr char kHexPatterns[] = "*.hex;*.ihx;*.ihex";
constexpr char kSRecordPatterns[] = "*.s19;*.s28;*.s37;*.s1;*.s2;*.s3;*.srec;*.mot;*.mhx;*.sx;*.exo;*.s1[0-9]*";

FileDialogSpec OpenDialog1() {
    FileDialogSpec dialog;
    dialog.filters = {{"All Files (*.*)", "*.*"},
                      {"All Binary Files (*.bin)", "*.bin"},
                      {"All Intel Hex Files (*.hex,*.ihx,*.ihex)", kHexPatterns},
                      {"All Motorola S-record Files (*.s19,*.s28,*.s37,*.srec,*.mot,...)", kSRecordPatterns},
                      {"All Hex/S-record/Binary Files", std::string(kHexPatterns) + ";" + kSRecordPatterns + ";*.bin"}};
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

// NVM data is always saved raw, so its dialog offers no other format to name it by.
FileDialogSpec SaveNvmDialog() {
    FileDialogSpec dialog;
    dialog.filters = {{"All Binary Files(*.BIN)", "*.BIN"}};
    dialog.defaultExtension = "*.bin";
    dialog.filterIndex = 1;
    return dialog;
}

LineErrorHandler AskOnLineError(App& app) {
    return [&app](int line, int code) {
        return app.prompts().okAbort(Printf("Line %d Data Error : %d.", line, code)) == PromptAnswer::Ok;
    };
}

ObjectLoad NotLoaded(LoadResult result, std::string message) {
    ObjectLoad load;
    load.result = result;
    load.message = std::move(message);
    return load;
}

ObjectLoad Loaded(int badLines) {
    ObjectLoad load;
    load.loaded = true;
    load.result = LoadResult::Loaded;
    load.badLines = badLines;
    return load;
}

// A read the operator stopped at a bad line: nothing of it is taken, and the panel says so.
ObjectLoad StoppedAtBadLine(App& app, const std::string& path) {
    const std::string text = "File \"" + path + "\" not loaded: reading was stopped at a bad line.";
    app.panel.AddMessageLine(text);
    return NotLoaded(LoadResult::Aborted, text);
}

// Where the part has memory that gets programmed from this image, in chip addresses.
struct ChipAreas {
    AddressWindow windows[2];
    int count = 0;
    std::string description;  // "the part's flash 0x...-0x..." for messages
};

ChipAreas FlashAreas(const TargetChip& chip) {
    ChipAreas areas;
    areas.windows[areas.count++] = {chip.FlashStart, chip.FlashEnd};
    areas.description = "the part's flash is " + AddressRange(chip.FlashStart, chip.FlashEnd);
    // A CPT file carries its option/NVM area above the flash; the load cuts it out.
    if (OptionBytesInDataArea(chip) && chip.NvmStart > chip.FlashEnd) {
        const std::uint32_t last = chip.NvmStart + static_cast<std::uint32_t>(kOptionBytesSent - 1);
        areas.windows[areas.count++] = {chip.NvmStart, last};
        areas.description += ", its option bytes " + AddressRange(chip.NvmStart, last);
    }
    return areas;
}

ChipAreas NvmAreas(const TargetChip& chip, std::uint32_t base) {
    ChipAreas areas;
    if (chip.NvmSize > 0) areas.windows[areas.count++] = {base, base + chip.NvmSize - 1u};
    areas.description = chip.NvmSize > 0 ? "the part's NVM data is " + AddressRange(base, base + chip.NvmSize - 1u)
                                         : "the part has no NVM data";
    return areas;
}

ImageTarget TargetOver(std::span<std::uint8_t> image, std::uint32_t base, const ChipAreas& areas) {
    ImageTarget target{image, base};
    for (int i = 0; i < areas.count; ++i) target.chipAreas[i] = areas.windows[i];
    target.chipAreaCount = areas.count;
    return target;
}

// What the file holds, read before anything of the running setup changes.
struct PreparedFile {
    std::string path;
    ObjectFormat format = ObjectFormat::None;
    FileContents file;
    std::uint32_t binOffset = 0;
    std::string_view bytes() const { return file.bytes(); }
};

std::string UnknownFormatText(const std::string& path) {
    return "Cannot load \"" + path + "\": its name does not tell a format that is read (" + kObjectFormatsRead +
           ").";
}

// Opens the file when its name tells a format; a refusal comes back as the load's outcome.
std::optional<ObjectLoad> OpenNamedFile(PreparedFile& file, const std::string& path) {
    file.path = path;
    file.format = FormatByExtension(path);
    if (file.format == ObjectFormat::None) return NotLoaded(LoadResult::UnknownFormat, UnknownFormatText(path));
    std::string error;
    if (!file.file.Open(path, error))
        return NotLoaded(LoadResult::CannotOpen, "Cannot open file \"" + path + "\": " + error);
    return std::nullopt;
}

std::optional<ObjectLoad> PrepareObjectFile(App& app, PreparedFile& file, const std::string& path,
                                            const BinOffsetSource& binOffset) {
    if (!app.state.chipSelected) return NotLoaded(LoadResult::NoChip, "请先选择芯片型号！");
    if (auto refused = OpenNamedFile(file, path)) return refused;
    if (file.format == ObjectFormat::Binary) {
        const auto offset = binOffset ? binOffset() : std::nullopt;
        if (!offset) {
            const std::string text = "BIN file \"" + path + "\" not loaded: no load address confirmed.";
            app.panel.AddMessageLine(text);
            return NotLoaded(LoadResult::NoAddress, text);
        }
        file.binOffset = *offset;
    }
    return std::nullopt;
}

// Refuses a file with nothing for the part, asks about one with only part of it there.
std::optional<ObjectLoad> JudgePlacement(App& app, const std::string& path, const DataPlacement& placement,
                                         const ChipAreas& areas) {
    const PlacementFit fit = FitOf(placement);
    if (fit == PlacementFit::NoData)
        return NotLoaded(LoadResult::NoData, "File \"" + path + "\" not loaded: it holds no data bytes.");
    const std::string where = "its data lies at " + AddressRange(placement.dataLow, placement.dataHigh) + ", " +
                              areas.description;
    if (fit == PlacementFit::Outside)
        return NotLoaded(LoadResult::OutsideChip, "File \"" + path + "\" not loaded: " + where +
                                                      ". Is it built for this part?");
    if (fit == PlacementFit::Inside) return std::nullopt;
    const std::string question = "File \"" + path + "\": " + where + "; " + OutsideFigures(placement) +
                                 "; they will not be programmed. Load it anyway?";
    if (app.prompts().okCancel(question) == PromptAnswer::Ok) return std::nullopt;
    return NotLoaded(LoadResult::Cancelled, question);
}

// A record file whose last record is not its end record may be the first part of a file
// whose copy or download broke off: programming it would pass chips without the rest.
std::optional<ObjectLoad> JudgeEndRecord(App& app, const PreparedFile& file, const RecordFileRead& read,
                                         CutFileChoice choice) {
    if (file.format == ObjectFormat::Binary || read.endRecord || FitOf(read.placement) == PlacementFit::NoData)
        return std::nullopt;
    const char* closing = file.format == ObjectFormat::IntelHex ? "end-of-file record" : "S7, S8 or S9 record";
    const std::string what =
        "File \"" + file.path + "\" has no " + closing + " after its last data: it may have been cut short";
    if (choice == CutFileChoice::Load ||
        (choice == CutFileChoice::Ask && app.prompts().okAbort(what + ". Load it all the same?") == PromptAnswer::Ok)) {
        app.panel.AddMessageLine(what + "; loaded as it is.");
        return std::nullopt;
    }
    const std::string text = "File \"" + file.path + "\" not loaded: it has no " + closing +
                             " after its last data, so it may have been cut short.";
    app.panel.AddMessageLine(text);
    return NotLoaded(LoadResult::NoEndRecord, text);
}

// A BIN file lands on a 16-byte boundary: an address typed between two says where it went.
void ReportRoundedBinOffset(App& app, const PreparedFile& file) {
    if (file.format != ObjectFormat::Binary || (file.binOffset & 0xFu) == 0) return;
    const std::uint32_t asked = app.chip.FlashStart + file.binOffset;
    app.panel.AddMessageLine(Printf("BIN file placed at 0x%08X: 0x%08X rounded down to a multiple of 16.",
                                    asked & ~0xFu, asked));
}

void ReportOutsideBytes(App& app, const DataPlacement& placement) {
    if (placement.outside == 0) return;
    app.panel.AddMessageLine(Printf("%llu data bytes of the file lie outside the part and are not programmed: ",
                                    static_cast<unsigned long long>(placement.outside)) +
                             OutsideSides(placement) + ".");
}

ObjectLoad AbortedLoad(App& app, const std::string& path) {
    // A file read only in part is no file: the commands that program ask for one again.
    app.state.fileLoaded = false;
    return StoppedAtBadLine(app, path);
}

// The NVM switch follows the data only when the data area started anew: a file added to
// the image leaves that area, and so the operator's (or the project's) switch, as it was.
void FinishObjectLoad(App& app, bool newImageSet) {
    const TargetChip& chip = app.chip;
    if (OptionBytesInDataArea(chip) && app.loadedFile.highAddress > chip.FlashEnd) ExtractOptionData(app);
    app.panel.AddEmptyLine();
    ReportLoadedImage(app, chip.FlashStart, chip.FlashEnd);
    ShowFlashView(app, chip.FlashStart, chip.FlashEnd);
    if (OptionBytesInDataArea(chip)) ShowOptionView(app);
    else if (chip.NvmSize > 0 && newImageSet) ShowNvmView(app);
    else if (chip.NvmSize > 0) ShowNvmData(app);
}

// Reads the file into a copy of the flash image (filled anew, or the current one for
// load-more) and takes it over only when it read whole and the operator agreed.
ObjectLoad LoadIntoFlash(App& app, const std::string& path, const BinOffsetSource& binOffset, bool newImageSet,
                         CutFileChoice cutFile) {
    // Adding to nothing (or to a file whose reading was stopped) would program a half set.
    if (!newImageSet && app.state.chipSelected && !app.state.fileLoaded)
        return NotLoaded(LoadResult::NoFile, "请加载目标文件！");
    PreparedFile file;
    if (auto refused = PrepareObjectFile(app, file, path, binOffset)) return *refused;
    const TargetChip& chip = app.chip;
    const ChipAreas areas = FlashAreas(chip);
    auto& flash = app.images.MainFlashImage;
    std::vector<std::uint8_t> staging(flash.size());
    if (newImageSet) std::fill(staging.begin(), staging.end(), FillValue(app.chip));
    else std::copy(flash.begin(), flash.end(), staging.begin());
    const ImageTarget target = TargetOver(staging, chip.FlashStart, areas);

    const StagedRead staged = ReadObjectInto(file.format, file.bytes(), file.binOffset, target,
                                             app.loadedFile.lowAddress, app.loadedFile.highAddress,
                                             AskOnLineError(app));
    if (staged.read.status == ReadStatus::Aborted) return AbortedLoad(app, path);
    if (auto refused = JudgeEndRecord(app, file, staged.read, cutFile)) return *refused;
    if (auto refused = JudgePlacement(app, path, staged.read.placement, areas)) return *refused;

    app.panel.AddMessageLine("File \"" + path + "\" has been loaded!");
    ReportRoundedBinOffset(app, file);
    if (newImageSet) {
        // The flash is the staged copy, filled already; the data-area image starts anew too.
        app.images.NvmImage.fill(FillValue(app.chip));
        // A new file brings its own option bytes or none: none of the last file's stay to
        // be written with it (those the file carries replace these below).
        if (OptionBytesInDataArea(chip)) ResetCptOptionBytes(app.chip, app.images);
        const std::string name = FileNamePart(path);
        app.main.ProductEdit.setText(name);
        app.main.StatusBarX.setPanelText(2, path);
        app.loadedFile.fileChecksum = 0;
        app.loadedFile.fileName = name;
    }
    std::copy(staging.begin(), staging.end(), flash.begin());
    app.loadedFile.fileChecksum += staged.checksum;
    app.loadedFile.lowAddress = staged.lowAddress;
    app.loadedFile.highAddress = staged.highAddress;
    app.state.fileLoaded = true;
    ReportOutsideBytes(app, staged.read.placement);
    FinishObjectLoad(app, newImageSet);
    return Loaded(staged.read.errorLines);
}

}  // namespace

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

ObjectLoad OpenObjectFile(App& app, const std::string& path, const BinOffsetSource& binOffset,
                          CutFileChoice cutFile) {
    return LoadIntoFlash(app, path, binOffset, true, cutFile);
}

ObjectLoad LoadMoreObjectFile(App& app, const std::string& path, const BinOffsetSource& binOffset,
                              CutFileChoice cutFile) {
    return LoadIntoFlash(app, path, binOffset, false, cutFile);
}

void ShowLoadOutcome(App& app, const ObjectLoad& load) {
    switch (load.result) {
    case LoadResult::Loaded:
    case LoadResult::NoAddress:
    case LoadResult::Aborted:
    case LoadResult::Cancelled:
    case LoadResult::NoEndRecord: return;  // the operator chose it; the panel says so
    case LoadResult::NoChip:
    case LoadResult::NoFile: app.prompts().info(load.message); return;
    default: app.prompts().error(load.message); return;
    }
}

ObjectLoad LoadNvmDataFile(App& app, const std::string& path, CutFileChoice cutFile) {
    PreparedFile file;
    if (auto refused = OpenNamedFile(file, path)) return *refused;
    const std::uint32_t base = app.chip.FlashStart;  // the families with NVM files have their data area at 0 too
    const ChipAreas areas = NvmAreas(app.chip, base);
    if (areas.count == 0)
        return NotLoaded(LoadResult::OutsideChip, "File \"" + path + "\" not loaded: " + areas.description + ".");
    std::array<std::uint8_t, kNvmImageSize> staging;
    staging.fill(0xFF);
    const ImageTarget target = TargetOver(staging, base, areas);
    StagedRead staged;
    if (file.format == ObjectFormat::Binary) {
        // Raw NVM data is capped at the image and adds nothing to the file checksum.
        const std::string_view bytes = file.bytes();
        std::copy_n(bytes.begin(), std::min(bytes.size(), staging.size()), staging.begin());
        staged.read.placement.AddData(target, base, bytes.size());
    } else {
        staged = ReadObjectInto(file.format, file.bytes(), 0, target, 0, 0, AskOnLineError(app));
        if (staged.read.status == ReadStatus::Aborted) return StoppedAtBadLine(app, path);
        if (auto refused = JudgeEndRecord(app, file, staged.read, cutFile)) return *refused;
    }
    if (auto refused = JudgePlacement(app, path, staged.read.placement, areas)) return *refused;
    app.images.NvmImage = staging;
    app.loadedFile.fileChecksum += staged.checksum;
    ReportOutsideBytes(app, staged.read.placement);
    ShowNvmView(app);
    return Loaded(staged.read.errorLines);
}

namespace {

// The text of a record file without its closing line, so another range can follow.
std::string WithoutLastLine(std::string text) {
    const std::size_t end = text.rfind('\n', text.size() - 2);
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

}  // namespace

bool SavedWithOptionBytes(const App& app, int filterIndex) {
    return OptionBytesInDataArea(app.chip) && (filterIndex == 2 || filterIndex == 3);
}

std::optional<std::string> FlashImageContent(const App& app, int filterIndex) {
    const TargetChip& chip = app.chip;
    const auto& image = app.images.MainFlashImage;
    const std::int64_t lastIndex = std::min<std::int64_t>(chip.FlashEnd - chip.FlashStart, image.size() - 1);
    const std::uint32_t last = chip.FlashStart + static_cast<std::uint32_t>(lastIndex);
    if (filterIndex == 1) {
        if (lastIndex < 0) return std::string();
        return std::string(reinterpret_cast<const char*>(image.data()), static_cast<std::size_t>(lastIndex + 1));
    }
    if (filterIndex != 2 && filterIndex != 3) return std::nullopt;
    const auto text = filterIndex == 2 ? IntelHexText : SRecordText;
    if (!SavedWithOptionBytes(app, filterIndex)) return text(image, chip.FlashStart, chip.FlashStart, last);
    // A CPT part's option bytes are part of what it is programmed with: the file carries
    // them where a CPT file has them, so it loads back to the same chip.
    const std::uint32_t optionLast = chip.NvmStart + static_cast<std::uint32_t>(kOptionBytesSent - 1);
    return WithoutLastLine(text(image, chip.FlashStart, chip.FlashStart, last)) +
           text(app.images.OptionImage, chip.NvmStart, chip.NvmStart, optionLast);
}

bool SaveFlashImage(App& app, const std::string& path, int filterIndex, std::string& error) {
    const std::optional<std::string> content = FlashImageContent(app, filterIndex);
    if (!content) {
        error = "no output format chosen";
        return false;
    }
    return ReplaceFile(path, *content, error);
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
    if (!app.ImageFreeToReplace("File not opened")) return;
    const auto choice = app.prompts().openFile(OpenDialog1());
    if (choice) ShowLoadOutcome(app, OpenObjectFile(app, choice->path, [&app] { return AskBinOffset(app); }));
}

void SpdBtnLoadMoreClick(App& app) {
    if (!app.state.chipSelected) {
        app.prompts().info("请先选择芯片型号！");
        return;
    }
    if (!app.ImageFreeToReplace("File not loaded")) return;
    const auto choice = app.prompts().openFile(OpenDialog1());
    if (choice) ShowLoadOutcome(app, LoadMoreObjectFile(app, choice->path, [&app] { return AskBinOffset(app); }));
}

void LoadNVMDataFile1Click(App& app) {
    if (!app.ImageFreeToReplace("NVM data file not loaded")) return;
    const auto choice = app.prompts().openFile(OpenDialog1());
    if (choice) ShowLoadOutcome(app, LoadNvmDataFile(app, choice->path));
}

void FileSaveBtnClick(App& app) {
    const auto choice = app.prompts().saveFile(SaveDialog1());
    if (!choice) return;
    std::string error;
    const int filter = SaveFilterFor(choice->path, choice->filterIndex);
    if (!SaveFlashImage(app, choice->path, filter, error)) {
        app.prompts().error("Cannot write file \"" + choice->path + "\": " + error);
        return;
    }
    if (const std::string lost = OptionBytesNotSaved(app, filter); !lost.empty()) app.panel.AddMessageLine(lost);
}

std::string OptionBytesNotSaved(const App& app, int filterIndex) {
    if (!OptionBytesInDataArea(app.chip) || filterIndex != 1 || app.loadedFile.highAddress <= app.chip.FlashEnd)
        return {};
    return "A BIN file holds the main flash only: the option bytes the loaded file carried (" +
           AddressRange(app.chip.NvmStart, app.chip.NvmStart + static_cast<std::uint32_t>(kOptionBytesSent - 1)) +
           ") are not in it; save as HEX or S-record to keep them.";
}

void SaveNVMDatatoFile1Click(App& app) {
    const auto choice = app.prompts().saveFile(SaveNvmDialog());
    if (!choice) return;
    std::string error;
    if (!SaveNvmImage(app, choice->path, error))
        app.prompts().error("Cannot write file \"" + choice->path + "\": " + error);
}

}  // namespace tavrel
