#pragma once
// The project file (.qdx): chip, settings, images and their checksums in one masked,
// checksummed binary file.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "images/memory_images.h"
#include "text/text_encoding.h"

namespace tavrel {

// Result codes of reading a project file.
inline constexpr int kProjectOk = 0;
inline constexpr int kProjectNotDunmor = 5;
inline constexpr int kProjectBadCfg = 10;
inline constexpr int kProjectBadMfm = 13;
inline constexpr int kProjectBadEep = 15;
inline constexpr int kProjectBadChecksum = 16;

const char* ProjectResultText(int result);

// Everything a project file holds, read into a staging copy: nothing of the running
// setup changes until the whole file has checked out.
struct ProjectContents {
    std::uint8_t modelCode = 0;
    std::string modelName;
    std::string partName;
    LoadedFile loadedFile;
    std::uint32_t flashAcc32 = 0;
    std::uint32_t countLimit = 0;
    std::uint8_t projectFlags = 0;
    std::uint8_t family = 2;  // as written; NormalizeFamily tells the family
    std::uint32_t flashBytes = 0;  // F
    std::uint16_t nvmSize = 0;     // N
    std::uint32_t flashStart = 0, nvmStart = 0, auxStart = 0;
    std::uint16_t flashAcc = 0, flashCrc = 0, nvmAcc = 0, nvmCrc = 0;
    std::uint16_t projectWord2 = 0, projectWord3 = 0;
    std::vector<std::uint8_t> configBlock;  // 1024 bytes
    std::vector<std::uint8_t> flash;        // F bytes
    std::vector<std::uint8_t> nvm;          // the EEP section's bytes
};

struct ProjectRead {
    bool opened = false;
    std::string error;  // why the file could not be opened
    int result = kProjectNotDunmor;
    ProjectContents contents;
};

// Parses a project file's bytes; result 0 only when every tag and the checksum hold.
ProjectRead ParseProjectFile(const std::string& bytes);
ProjectRead ReadProjectFile(const std::string& path);

// The model name written into a project for a programmer model code.
const char* ModelNameForCode(std::uint8_t modelCode);

// Fixed once; every build must keep them, or older project files become unreadable.
inline constexpr std::uint8_t kTextKey = 0xA7;
inline constexpr std::uint8_t kCfgTagKey = 0x5C;
inline constexpr std::uint8_t kMfmTagKey = 0x3E;
inline constexpr std::uint8_t kEepTagKey = 0x69;

inline constexpr char kMagic[] = "Dunmor";
inline constexpr std::size_t kMaskTableSize = 2049;
inline constexpr std::size_t kMaskBlock = 1024;
inline constexpr std::size_t kConfigBlockSize = 1024;
inline constexpr std::size_t kTrailerSize = 256;

// Writes a project file's bytes as the reader reads them back: little-endian words, masked
// texts, tags and sections, and the checksum over all of it; the random bytes it masks
// with come from the source it is given.
class ProjectWriter {
public:
    explicit ProjectWriter(std::function<std::uint8_t()> random) : random_(std::move(random)) {}

    void Byte(std::uint8_t b) {
        out_.push_back(static_cast<char>(b));
        sum_ += b;
    }
    void U16(std::uint16_t v) {
        Byte(static_cast<std::uint8_t>(v));
        Byte(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) Byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void Zeros(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) Byte(0);
    }
    void Text(const std::string& utf8, std::size_t width) {
        const std::string text = Utf8ToGbk(utf8);
        for (std::size_t i = 0; i < width; ++i)
            Byte(i < text.size() ? static_cast<std::uint8_t>(text[i] ^ kTextKey) : 0);
    }
    void Tag(const char* letters, std::uint8_t key) {
        for (int i = 0; i < 3; ++i) Byte(static_cast<std::uint8_t>(letters[i] ^ key));
    }
    std::uint8_t Random() { return random_(); }
    void DrawMaskTable() {
        for (auto& b : mask_) b = Random();
        for (std::uint8_t b : mask_) Byte(b);
    }
    // A block key, then the bytes masked in blocks of 1024; image sections draw a new
    // key after each full block, the configuration block has its one key only.
    void MaskedSection(const std::uint8_t* data, std::size_t count, bool keyAfterEachBlock = true) {
        std::uint8_t key = Random();
        Byte(key);
        for (std::size_t i = 0; i < count; ++i) {
            Byte(static_cast<std::uint8_t>(data[i] ^ mask_[i % kMaskBlock] ^ key));
            if (keyAfterEachBlock && (i + 1) % kMaskBlock == 0) {
                key = Random();
                Byte(key);
            }
        }
    }
    // The checksum is not part of the sum, nor are the random bytes after it.
    std::string Finish() {
        const std::uint32_t sum = sum_;
        U32(sum);
        for (std::size_t i = 0; i < kTrailerSize; ++i) Byte(Random());
        return std::move(out_);
    }
    std::size_t size() const { return out_.size(); }

private:
    std::function<std::uint8_t()> random_;
    std::string out_;
    std::uint32_t sum_ = 0;
    std::array<std::uint8_t, kMaskTableSize> mask_{};
};

// A project file's bytes holding the contents, as ParseProjectFile reads them back: the
// header's fields, the configuration block, flash and the EEP section with as many bytes
// as nvm holds. The masks and the trailer are drawn from random. A project being saved
// makes its configuration block at its turn (it draws from the same random stream, after
// the mask table) through makeConfig; without one, contents.configBlock is written.
using ConfigBlockMaker = std::function<void(std::uint8_t* block)>;
std::string ComposeProjectBytes(const ProjectContents& contents, std::function<std::uint8_t()> random,
                                const ConfigBlockMaker& makeConfig = nullptr);

}  // namespace tavrel
