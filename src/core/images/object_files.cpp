/*
 * Picks an object format from a file name, reads a file's bytes into a target image and words
 * where its data landed. ReadObjectInto sends record formats to their text readers and handles
 * binary itself through ReadBinBytes, so that all formats fill the same StagedRead. The
 * DataPlacement in it then feeds FitOf for the verdict and OutsideFigures for the message.
 * SaveFilterFor and WriteBinFile serve the saving side.
 */
#include "images/object_files.h"

#include <algorithm>
#include <cctype>

#include "images/file_io.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

constexpr std::size_t kBinCap = 0x100000;  // 1 MiB

// The extension is compared exactly with the result of UpperExtension, so entries need the leading
// dot and capitals.
struct NamedFormat {
    const char* extension;
    ObjectFormat format;
};

constexpr NamedFormat kObjectFileNames[] = {
    {".HEX", ObjectFormat::IntelHex}, {".IHX", ObjectFormat::IntelHex}, {".IHEX", ObjectFormat::IntelHex},
    {".S19", ObjectFormat::SRecord},  {".S28", ObjectFormat::SRecord},  {".S37", ObjectFormat::SRecord},
    {".S1", ObjectFormat::SRecord},   {".S2", ObjectFormat::SRecord},   {".S3", ObjectFormat::SRecord},
    {".SREC", ObjectFormat::SRecord}, {".MOT", ObjectFormat::SRecord},  {".MHX", ObjectFormat::SRecord},
    {".SX", ObjectFormat::SRecord},   {".EXO", ObjectFormat::SRecord},  {".BIN", ObjectFormat::Binary},
};

}  // namespace

// Written by hand beside kObjectFileNames and the digit rule in FormatByExtension; a change to
// either has to be repeated here.
const char* const kObjectFormatsRead =
    "Intel HEX .hex .ihx .ihex; S-record .s19 .s28 .s37 .s1 .s2 .s3 .srec .mot .mhx .sx .exo and .s1 followed by a "
    "digit (.s10 to .s18, .s1234); binary .bin";

ObjectFormat FormatByExtension(const std::string& path) {
    const std::string extension = UpperExtension(path);
    for (const NamedFormat& named : kObjectFileNames)
        if (extension == named.extension) return named.format;
    // The programmers' own tools name S-record files .S1 and a digit, with anything after.
    if (extension.size() >= 4 && extension.compare(0, 3, ".S1") == 0 &&
        std::isdigit(static_cast<unsigned char>(extension[3])))
        return ObjectFormat::SRecord;
    return ObjectFormat::None;
}

int SaveFilterFor(const std::string& path, int chosenFilter) {
    switch (FormatByExtension(path)) {
    case ObjectFormat::Binary: return 1;
    case ObjectFormat::IntelHex: return 2;
    case ObjectFormat::SRecord: return 3;
    case ObjectFormat::None: break;
    }
    return chosenFilter;
}

std::uint32_t ReadBinBytes(std::string_view bytes, std::span<std::uint8_t> destination, std::uint32_t firstIndex,
                           std::uint32_t& checksum) {
    // Bytes past the cap are neither stored nor summed; ReadObjectInto counts them as outside.
    const std::size_t size = std::min(bytes.size(), kBinCap);
    for (std::size_t i = 0; i < size; ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        // Added before the bounds check, so bytes that miss the destination still count. The sum
        // continues from the caller's value.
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
    // Both ends are included, so 0..15 gives 16 bytes. An empty or out-of-range request leaves
    // content empty, and ReplaceFile is still called with it.
    if (last >= first && first >= 0 && static_cast<std::size_t>(last) < bytes.size())
        content = {reinterpret_cast<const char*>(bytes.data()) + first, static_cast<std::size_t>(last - first + 1)};
    return ReplaceFile(path, content, error);
}

// Anything but Binary and IntelHex goes to the S-record reader, so the caller has to turn None
// away first. onError is not used for binary data, which has no lines to fail.
StagedRead ReadObjectInto(ObjectFormat format, std::string_view bytes, std::uint32_t binOffset,
                          const ImageTarget& target, std::uint32_t lowAddress, std::uint32_t highAddress,
                          const LineErrorHandler& onError) {
    StagedRead staged;
    staged.lowAddress = lowAddress;
    staged.highAddress = highAddress;
    if (format == ObjectFormat::Binary) {
        // An offset of 0x1237 becomes 0x1230.
        const std::uint32_t first = binOffset & ~0xFu;
        const std::uint32_t last = ReadBinBytes(bytes, target.image, first, staged.checksum);
        const std::uint32_t address = target.base + first;
        staged.read.placement.AddData(target, address, std::min(bytes.size(), kBinCap));
        if (bytes.size() > kBinCap) {
            const ImageTarget nowhere{};  // no image, no area: every byte outside
            staged.read.placement.AddData(nowhere, static_cast<std::uint32_t>(address + kBinCap),
                                          bytes.size() - kBinCap);
        }
        // The range is where the bytes went, not the address asked for.
        staged.lowAddress = address;
        // With base 0x08000000, first 0x1230 and 256 bytes, last is 255 and the range is
        // 0x08001230 to 0x0800132F. For an empty file last is 0xFFFFFFFF, and the sum wraps to
        // address - 1.
        staged.highAddress = address + last;
    } else if (format == ObjectFormat::IntelHex) {
        staged.read = ReadIntelHexText(bytes, target, staged.lowAddress, staged.highAddress, staged.checksum, onError);
    } else {
        staged.read = ReadSRecordText(bytes, target, staged.lowAddress, staged.highAddress, staged.checksum, onError);
    }
    return staged;
}

PlacementFit FitOf(const DataPlacement& placement) {
    // Tested before inside(), which is 0 for a file without data too and would report it as
    // Outside. With 100 bytes in total, 100 outside give Outside and 30 give PartlyOutside.
    if (placement.total == 0) return PlacementFit::NoData;
    if (placement.inside() == 0) return PlacementFit::Outside;
    return placement.outside == 0 ? PlacementFit::Inside : PlacementFit::PartlyOutside;
}

std::string AddressRange(std::uint32_t first, std::uint32_t last) { return Printf("0x%08X-0x%08X", first, last); }

std::string OutsideSides(const DataPlacement& placement) {
    std::string text;
    // The loop holds pointers to the two runs, below first, so one body words both sides without
    // copying them.
    for (const auto& [run, side] : {std::pair{&placement.below, "below"}, {&placement.above, "above"}}) {
        if (run->count == 0) continue;
        if (!text.empty()) text += ", ";
        // The cast matches %llu on platforms where the 64-bit type is unsigned long.
        text += Printf("%llu %s it (", static_cast<unsigned long long>(run->count), side) +
                AddressRange(run->low, run->high) + ")";
    }
    return text;
}

std::string OutsideFigures(const DataPlacement& placement) {
    return Printf("%llu of its %llu data bytes lie outside the part: ",
                  static_cast<unsigned long long>(placement.outside), static_cast<unsigned long long>(placement.total)) +
           OutsideSides(placement);
}

}  // namespace tavrel
