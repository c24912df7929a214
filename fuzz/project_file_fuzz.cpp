// Any bytes as a project file, read by ReadProjectFile. Input: a mode byte, then the
// file. Mode bit 0 mends the file's checksum first (where the layout puts it), so damage
// past the checksum gate is reached; bit 1 is left unused (the seeds keep their layout).
// A project that reads must compose again into a file that reads back cleanly with the
// same contents.

#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "images/project_file.h"

namespace {

using namespace tavrel;

// The offsets the reader walks: header, mask table, CFG block, MFM image with a key per
// 1024 bytes, EEP count and bytes, then the 32-bit sum of everything before it.
constexpr std::size_t kFlashBytesAt = 258;
constexpr std::size_t kMfmDataAt = 354 + 2049 + 3 + 1 + 1024 + 3;

std::uint8_t At(const std::string& bytes, std::size_t i) {
    return i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : 0;
}

std::string WithChecksumMended(std::string bytes) {
    std::uint32_t flashBytes = 0;
    for (int i = 3; i >= 0; --i) flashBytes = flashBytes << 8 | At(bytes, kFlashBytesAt + i);
    if (flashBytes > kMainFlashImageSize) return bytes;
    std::size_t at = kMfmDataAt + 1 + flashBytes + flashBytes / 1024 + 3;
    const std::size_t nvmCount = At(bytes, at) | At(bytes, at + 1) << 8;
    at += 2;
    if (nvmCount > 0) at += 1 + nvmCount + nvmCount / 1024;
    if (bytes.size() < at) return bytes;  // never grow a short file into a large one
    if (bytes.size() < at + 4) bytes.resize(at + 4, '\0');
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < at; ++i) sum += static_cast<std::uint8_t>(bytes[i]);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(sum >> (8 * i));
    return bytes;
}

// What a project is made of, less its texts: a name that is no valid GBK comes back
// as another one.
void RequireSameContents(const ProjectContents& a, const ProjectContents& b) {
    using fuzz::Require;
    Require(a.modelCode == b.modelCode && a.family == b.family && a.projectFlags == b.projectFlags,
            "the codes read back");
    Require(a.loadedFile.lowAddress == b.loadedFile.lowAddress && a.loadedFile.highAddress == b.loadedFile.highAddress &&
                a.loadedFile.fileChecksum == b.loadedFile.fileChecksum,
            "the file's range and checksum read back");
    Require(a.flashBytes == b.flashBytes && a.nvmSize == b.nvmSize && a.flashStart == b.flashStart &&
                a.nvmStart == b.nvmStart && a.auxStart == b.auxStart,
            "the memory map reads back");
    Require(a.flashAcc32 == b.flashAcc32 && a.flashAcc == b.flashAcc && a.flashCrc == b.flashCrc &&
                a.nvmAcc == b.nvmAcc && a.nvmCrc == b.nvmCrc && a.countLimit == b.countLimit &&
                a.projectWord2 == b.projectWord2 && a.projectWord3 == b.projectWord3,
            "the sums and words read back");
    Require(a.configBlock == b.configBlock && a.flash == b.flash && a.nvm == b.nvm, "the sections read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzz::Require;
    fuzz::FuzzInput in(data, size);
    const std::uint8_t mode = in.Byte();
    std::string bytes(in.Rest());
    if (mode & 1) bytes = WithChecksumMended(std::move(bytes));
    const std::string path = fuzz::ScratchFile("project.qdx", bytes);

    const ProjectRead read = ReadProjectFile(path);
    Require(read.opened, "the scratch file opens");
    if (read.result != kProjectOk) return 0;

    std::uint8_t draw = 0;
    const ProjectRead again = ParseProjectFile(ComposeProjectBytes(read.contents, [&draw] { return draw += 37; }));
    Require(again.result == kProjectOk, "a project that reads composes into a file that reads back");
    RequireSameContents(read.contents, again.contents);
    return 0;
}
