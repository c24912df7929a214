#include "setup/object_loading.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "chips/family_profile.h"
#include "images/file_io.h"
#include "images/memory_images.h"
#include "images/object_files.h"
#include "images/object_records.h"
#include "setup/image_report.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

// Of the option/NVM area the load cuts out of a CPT file, the programmers receive the
// option bytes only: the rest lands nowhere in the chip.
constexpr std::size_t kOptionBytesSent = 128;

LineErrorHandler AskOnLineError(Station& station) {
    return [&station](int line, int code) {
        return station.prompts().okAbort(Printf("Line %d Data Error : %d.", line, code)) == PromptAnswer::Ok;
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
ObjectLoad StoppedAtBadLine(Station& station, const std::string& path) {
    const std::string text = "File \"" + path + "\" not loaded: reading was stopped at a bad line.";
    station.panel.AddMessageLine(text);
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

std::optional<ObjectLoad> PrepareObjectFile(Station& station, PreparedFile& file, const std::string& path,
                                            const BinOffsetSource& binOffset) {
    if (!station.state.chipSelected) return NotLoaded(LoadResult::NoChip, "请先选择芯片型号！");
    if (auto refused = OpenNamedFile(file, path)) return refused;
    if (file.format == ObjectFormat::Binary) {
        const auto offset = binOffset ? binOffset() : std::nullopt;
        if (!offset) {
            const std::string text = "BIN file \"" + path + "\" not loaded: no load address confirmed.";
            station.panel.AddMessageLine(text);
            return NotLoaded(LoadResult::NoAddress, text);
        }
        file.binOffset = *offset;
    }
    return std::nullopt;
}

// Refuses a file with nothing for the part, asks about one with only part of it there.
std::optional<ObjectLoad> JudgePlacement(Station& station, const std::string& path, const DataPlacement& placement,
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
    if (station.prompts().okCancel(question) == PromptAnswer::Ok) return std::nullopt;
    return NotLoaded(LoadResult::Cancelled, question);
}

// A record file whose last record is not its end record may be the first part of a file
// whose copy or download broke off: programming it would pass chips without the rest.
std::optional<ObjectLoad> JudgeEndRecord(Station& station, const PreparedFile& file, const RecordFileRead& read,
                                         CutFileChoice choice) {
    if (file.format == ObjectFormat::Binary || read.endRecord || FitOf(read.placement) == PlacementFit::NoData)
        return std::nullopt;
    const char* closing = file.format == ObjectFormat::IntelHex ? "end-of-file record" : "S7, S8 or S9 record";
    const std::string what =
        "File \"" + file.path + "\" has no " + closing + " after its last data: it may have been cut short";
    if (choice == CutFileChoice::Load ||
        (choice == CutFileChoice::Ask && station.prompts().okAbort(what + ". Load it all the same?") == PromptAnswer::Ok)) {
        station.panel.AddMessageLine(what + "; loaded as it is.");
        return std::nullopt;
    }
    const std::string text = "File \"" + file.path + "\" not loaded: it has no " + closing +
                             " after its last data, so it may have been cut short.";
    station.panel.AddMessageLine(text);
    return NotLoaded(LoadResult::NoEndRecord, text);
}

// A BIN file lands on a 16-byte boundary: an address typed between two says where it went.
void ReportRoundedBinOffset(Station& station, const PreparedFile& file) {
    if (file.format != ObjectFormat::Binary || (file.binOffset & 0xFu) == 0) return;
    const std::uint32_t asked = station.chip.FlashStart + file.binOffset;
    station.panel.AddMessageLine(Printf("BIN file placed at 0x%08X: 0x%08X rounded down to a multiple of 16.",
                                    asked & ~0xFu, asked));
}

void ReportOutsideBytes(Station& station, const DataPlacement& placement) {
    if (placement.outside == 0) return;
    station.panel.AddMessageLine(Printf("%llu data bytes of the file lie outside the part and are not programmed: ",
                                    static_cast<unsigned long long>(placement.outside)) +
                             OutsideSides(placement) + ".");
}

ObjectLoad AbortedLoad(Station& station, const std::string& path) {
    // A file read only in part is no file: the commands that program ask for one again.
    station.state.fileLoaded = false;
    return StoppedAtBadLine(station, path);
}

// The NVM switch follows the data only when the data area started anew: a file added to
// the image leaves that area, and so the operator's (or the project's) switch, as it was.
ObjectLoad FinishObjectLoad(Station& station, SettingsChoices& choices, bool newImageSet, int badLines) {
    const TargetChip& chip = station.chip;
    if (OptionBytesInDataArea(chip) && station.loadedFile.highAddress > chip.FlashEnd) ExtractOptionData(station);
    station.panel.AddEmptyLine();
    ReportLoadedImage(station, chip.FlashStart, chip.FlashEnd);
    ObjectLoad load = Loaded(badLines);
    load.flashChanged = true;
    load.newImageSet = newImageSet;
    if (OptionBytesInDataArea(chip)) {
        load.dataArea = DataAreaShown::OptionBytes;
    } else if (chip.NvmSize > 0) {
        ReportNvmData(station, choices, newImageSet);
        load.dataArea = DataAreaShown::Nvm;
    }
    return load;
}

// Reads the file into a copy of the flash image (filled anew, or the current one for
// load-more) and takes it over only when it read whole and the operator agreed.
ObjectLoad LoadIntoFlash(Station& station, SettingsChoices& choices, const std::string& path, const BinOffsetSource& binOffset, bool newImageSet,
                         CutFileChoice cutFile) {
    // Adding to nothing (or to a file whose reading was stopped) would program a half set.
    if (!newImageSet && station.state.chipSelected && !station.state.fileLoaded)
        return NotLoaded(LoadResult::NoFile, "请加载目标文件！");
    PreparedFile file;
    if (auto refused = PrepareObjectFile(station, file, path, binOffset)) return *refused;
    const TargetChip& chip = station.chip;
    const ChipAreas areas = FlashAreas(chip);
    auto& flash = station.images.MainFlashImage;
    std::vector<std::uint8_t> staging(flash.size());
    if (newImageSet) std::fill(staging.begin(), staging.end(), FillValue(station.chip));
    else std::copy(flash.begin(), flash.end(), staging.begin());
    const ImageTarget target = TargetOver(staging, chip.FlashStart, areas);

    const StagedRead staged = ReadObjectInto(file.format, file.bytes(), file.binOffset, target,
                                             station.loadedFile.lowAddress, station.loadedFile.highAddress,
                                             AskOnLineError(station));
    if (staged.read.status == ReadStatus::Aborted) return AbortedLoad(station, path);
    if (auto refused = JudgeEndRecord(station, file, staged.read, cutFile)) return *refused;
    if (auto refused = JudgePlacement(station, path, staged.read.placement, areas)) return *refused;

    station.panel.AddMessageLine("File \"" + path + "\" has been loaded!");
    ReportRoundedBinOffset(station, file);
    if (newImageSet) {
        // The flash is the staged copy, filled already; the data-area image starts anew too.
        station.images.NvmImage.fill(FillValue(station.chip));
        // A new file brings its own option bytes or none: none of the last file's stay to
        // be written with it (those the file carries replace these below).
        if (OptionBytesInDataArea(chip)) ResetCptOptionBytes(station.chip, station.images);
        const std::string name = FileNamePart(path);
        station.recordProductName = name;  // the product the programmers are told of
        station.loadedFile.fileChecksum = 0;
        station.loadedFile.fileName = name;
    }
    std::copy(staging.begin(), staging.end(), flash.begin());
    station.loadedFile.fileChecksum += staged.checksum;
    station.loadedFile.lowAddress = staged.lowAddress;
    station.loadedFile.highAddress = staged.highAddress;
    station.loadedFile.project.clear();  // the image is the project's no longer
    station.state.fileLoaded = true;
    ReportOutsideBytes(station, staged.read.placement);
    return FinishObjectLoad(station, choices, newImageSet, staged.read.errorLines);
}

}  // namespace

std::optional<std::uint32_t> BinOffsetForAddress(Station& station, std::uint32_t address) {
    const TargetChip& chip = station.chip;
    if (address < chip.FlashStart || address > chip.FlashEnd) {
        station.prompts().error(
            Printf("地址0x%08X超出芯片Flash地址空间0x%08X-0x%08X！", address, chip.FlashStart, chip.FlashEnd));
        return std::nullopt;
    }
    return address - chip.FlashStart;
}

ObjectLoad OpenObjectFile(Station& station, SettingsChoices& choices, const std::string& path, const BinOffsetSource& binOffset,
                          CutFileChoice cutFile) {
    return LoadIntoFlash(station, choices, path, binOffset, true, cutFile);
}

ObjectLoad LoadMoreObjectFile(Station& station, SettingsChoices& choices, const std::string& path, const BinOffsetSource& binOffset,
                              CutFileChoice cutFile) {
    return LoadIntoFlash(station, choices, path, binOffset, false, cutFile);
}

ObjectLoad LoadNvmDataFile(Station& station, SettingsChoices& choices, const std::string& path, CutFileChoice cutFile) {
    PreparedFile file;
    if (auto refused = OpenNamedFile(file, path)) return *refused;
    const std::uint32_t base = station.chip.FlashStart;  // the families with NVM files have their data area at 0 too
    const ChipAreas areas = NvmAreas(station.chip, base);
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
        staged = ReadObjectInto(file.format, file.bytes(), 0, target, 0, 0, AskOnLineError(station));
        if (staged.read.status == ReadStatus::Aborted) return StoppedAtBadLine(station, path);
        if (auto refused = JudgeEndRecord(station, file, staged.read, cutFile)) return *refused;
    }
    if (auto refused = JudgePlacement(station, path, staged.read.placement, areas)) return *refused;
    station.images.NvmImage = staging;
    station.loadedFile.fileChecksum += staged.checksum;
    station.loadedFile.project.clear();
    ReportOutsideBytes(station, staged.read.placement);
    ReportNvmData(station, choices, true);
    ObjectLoad load = Loaded(staged.read.errorLines);
    load.dataArea = DataAreaShown::Nvm;
    return load;
}

}  // namespace tavrel
