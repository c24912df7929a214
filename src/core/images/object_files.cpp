#include "images/object_files.h"

#include <algorithm>

#include "images/file_io.h"

namespace tavrel {
namespace {

constexpr std::size_t kBinCap = 0x100000;  // 1 MiB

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

const char* const kObjectFormatsRead =
    "Intel HEX .hex .ihx .ihex; S-record .s19 .s28 .s37 .s1 .s2 .s3 .srec .mot .mhx .sx .exo; binary .bin";

ObjectFormat FormatByExtension(const std::string& path) {
    const std::string extension = UpperExtension(path);
    for (const NamedFormat& named : kObjectFileNames)
        if (extension == named.extension) return named.format;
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

}  // namespace tavrel
