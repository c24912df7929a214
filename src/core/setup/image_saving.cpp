#include "setup/image_saving.h"

#include <algorithm>

#include "chips/family_profile.h"
#include "images/file_io.h"
#include "images/object_files.h"
#include "images/object_records.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

// The option bytes a CPT part's text files carry at NvmStart.
constexpr std::size_t kOptionBytesSent = 128;

}  // namespace

namespace {

// The text of a record file without its closing line, so another range can follow.
std::string WithoutLastLine(std::string text) {
    const std::size_t end = text.rfind('\n', text.size() - 2);
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

}  // namespace

bool SavedWithOptionBytes(const Station& station, int filterIndex) {
    return OptionBytesInDataArea(station.chip) && (filterIndex == 2 || filterIndex == 3);
}

std::optional<std::string> FlashImageContent(const Station& station, int filterIndex) {
    const TargetChip& chip = station.chip;
    const auto& image = station.images.MainFlashImage;
    const std::int64_t lastIndex = std::min<std::int64_t>(chip.FlashEnd - chip.FlashStart, image.size() - 1);
    const std::uint32_t last = chip.FlashStart + static_cast<std::uint32_t>(lastIndex);
    if (filterIndex == 1) {
        if (lastIndex < 0) return std::string();
        return std::string(reinterpret_cast<const char*>(image.data()), static_cast<std::size_t>(lastIndex + 1));
    }
    if (filterIndex != 2 && filterIndex != 3) return std::nullopt;
    const auto text = filterIndex == 2 ? IntelHexText : SRecordText;
    if (!SavedWithOptionBytes(station, filterIndex)) return text(image, chip.FlashStart, chip.FlashStart, last);
    // A CPT part's option bytes are part of what it is programmed with: the file carries
    // them where a CPT file has them, so it loads back to the same chip.
    const std::uint32_t optionLast = chip.NvmStart + static_cast<std::uint32_t>(kOptionBytesSent - 1);
    return WithoutLastLine(text(image, chip.FlashStart, chip.FlashStart, last)) +
           text(station.images.OptionImage, chip.NvmStart, chip.NvmStart, optionLast);
}

bool SaveFlashImage(const Station& station, const std::string& path, int filterIndex, std::string& error) {
    const std::optional<std::string> content = FlashImageContent(station, filterIndex);
    if (!content) {
        error = "no output format chosen";
        return false;
    }
    return ReplaceFile(path, *content, error);
}

bool SaveNvmImage(const Station& station, const std::string& path, std::string& error) {
    const std::int64_t size = std::min<std::int64_t>(station.chip.NvmSize, kNvmImageSize);
    return WriteBinFile(path, station.images.NvmImage, 0, size - 1, error);
}

std::string OptionBytesNotSaved(const Station& station, int filterIndex) {
    if (!OptionBytesInDataArea(station.chip) || filterIndex != 1 || station.loadedFile.highAddress <= station.chip.FlashEnd)
        return {};
    return "A BIN file holds the main flash only: the option bytes the loaded file carried (" +
           AddressRange(station.chip.NvmStart, station.chip.NvmStart + static_cast<std::uint32_t>(kOptionBytesSent - 1)) +
           ") are not in it; save as HEX or S-record to keep them.";
}

}  // namespace tavrel
