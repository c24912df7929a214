// Any bytes as a project file, read by ReadProjectFile and loaded by LoadProject into a
// started application. Input: a mode byte, then the file. Mode bit 0 mends the file's
// checksum first (where the layout puts it), so damage past the checksum gate is reached;
// bit 1 loads quietly, as from the command line. A project that loads must save again
// into a file that reads back cleanly.

#include <cstdint>
#include <string>

#include "fuzz_support.h"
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

    fuzz::FuzzApp fuzzApp;
    App& app = fuzzApp.app();
    app.state.quietProjectLoad = (mode & 2) != 0;
    const ProjectLoad load = LoadProject(app, path);
    Require(load.opened, "the load opens the file");
    Require(load.result == read.result, "the load reads what ReadProjectFile reads");
    if (load.result != kProjectOk) return 0;

    const ProjectRead again = ParseProjectFile(ComposeProjectFile(app, app.chip.ModelCode, ComposeProjectFlags(app)));
    Require(again.result == kProjectOk, "a loaded project saves into a file that reads back");
    return 0;
}
