/*
 * Reads and writes the project file: a magic, a fixed header, a mask table, the tagged sections
 * CFG, MFM and EEP, and a closing 32-bit sum. ProjectReader hands out the bytes strictly in order
 * and adds each to a running sum, so every field must be consumed even when its value is dropped.
 * ParseProjectFile and ComposeProjectBytes walk the same layout, and a change to one needs the
 * same change in the other. Section data is XORed with the mask table, read first, and with key
 * bytes stored among the data.
 */
#include "images/project_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "codec/frame_codec.h"
#include "codec/command_frames.h"
#include "images/file_io.h"
#include "text/text_encoding.h"

namespace tavrel {
namespace {

struct ModelName {
    std::uint8_t code;
    const char* name;
};

// Looked up by code, not by position: code 12 is absent, so code 13 sits at index 12. Code 12 gets
// the fallback name.
constexpr ModelName kModelNames[24] = {
    {0, "Tavrel200KCP"},    {1, "Tavrel200KCP-S"},  {2, "Tavrel200LKS"},    {3, "Tavrel200LKS-S"},
    {4, "Tavrel200CPT"},    {5, "Tavrel200CPT-S"},  {6, "Tavrel200FG"},     {7, "Tavrel200FG-S"},
    {8, "Tavrel200SC"},     {9, "Tavrel200SC-S"},   {10, "Tavrel200KCP-M"}, {11, "Tavrel200KCP-E"},
    {13, "Tavrel200LKS-M"}, {14, "Tavrel200LKS-E"}, {15, "Tavrel200CPT-M"}, {16, "Tavrel200CPT-E"},
    {17, "Tavrel200FG-M"},  {18, "Tavrel200FG-E"},  {19, "Tavrel200SC-M"},  {20, "Tavrel200SC-E"},
    {21, "Tavrel200KCP-G"}, {22, "Tavrel200KCP-H"}, {23, "Tavrel200KCP-L"}, {24, "Tavrel200KCP-X"},
};
constexpr const char* kFallbackModelName = "Tavrel200XXX";

// ---- reading ---------------------------------------------------------------------------

class ProjectReader {
public:
    // Keeps a reference, so the bytes have to outlive the reader.
    explicit ProjectReader(const std::string& bytes) : bytes_(bytes) {}

    // Past the end of the file every byte reads as 0, so a short file fails a tag or the
    // checksum like any other damage.
    std::uint8_t Byte() {
        const std::uint8_t b = at_ < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at_]) : 0;
        ++at_;
        // Sums the byte as stored, before any unmasking, so the checksum can be verified without
        // decoding.
        sum_ += b;
        return b;
    }
    std::uint16_t U16() {
        // Read in its own statement because the operands of | have no fixed evaluation order; the
        // low byte comes first in the file.
        const std::uint16_t low = Byte();
        return static_cast<std::uint16_t>(low | (Byte() << 8));
    }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return v;
    }
    void Skip(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) Byte();
    }
    std::string Text(std::size_t width) {
        std::string text;
        bool ended = false;
        // Runs over the full width even after the terminating zero, so the next field starts in
        // the right place. The zero is tested before the key is applied, as the terminator is
        // stored unmasked.
        for (std::size_t i = 0; i < width; ++i) {
            const std::uint8_t b = Byte();
            if (b == 0) ended = true;
            if (!ended) text.push_back(static_cast<char>(b ^ kTextKey));
        }
        return GbkToUtf8(text);
    }
    bool Tag(const char* letters, std::uint8_t key) {
        bool matches = true;
        // Reads all three bytes even after a mismatch, so a tag always takes up the same space. A
        // zero stays zero and can't match a letter, which makes a file that ends early fail here.
        for (int i = 0; i < 3; ++i) {
            const std::uint8_t b = Byte();
            const std::uint8_t plain = b == 0 ? 0 : static_cast<std::uint8_t>(b ^ key);
            matches = matches && plain == static_cast<std::uint8_t>(letters[i]);
        }
        return matches;
    }
    void ReadMaskTable() {
        for (auto& b : mask_) b = Byte();
    }
    // Each plain byte is the stored byte XOR its mask entry XOR the current key. The first key
    // precedes the data, and with keyAfterEachBlock another follows every full block, including a
    // last one that ends exactly at count: two full blocks take up 2 * kMaskBlock + 3 bytes. A
    // count of 0 still consumes one key byte.
    void MaskedSection(std::uint8_t* out, std::size_t count, bool keyAfterEachBlock = true) {
        std::uint8_t key = Byte();
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = static_cast<std::uint8_t>(Byte() ^ mask_[i % kMaskBlock] ^ key);
            if (keyAfterEachBlock && (i + 1) % kMaskBlock == 0) key = Byte();
        }
    }
    std::uint32_t sum() const { return sum_; }
    std::uint32_t UnsummedU32() {
        // The stored checksum is not part of the sum it is compared with, so the running sum is
        // put back after reading it.
        const std::uint32_t before = sum_;
        const std::uint32_t v = U32();
        sum_ = before;
        return v;
    }

private:
    const std::string& bytes_;
    std::size_t at_ = 0;
    std::uint32_t sum_ = 0;
    std::array<std::uint8_t, kMaskTableSize> mask_{};
};

// Reads 348 bytes, which puts the mask table at offset 354 after the 6-byte magic. Skipped bytes
// still enter the sum through Byte.
void ReadHeader(ProjectReader& in, ProjectContents& c) {
    in.Byte();  // format number
    c.modelCode = in.Byte();
    c.modelName = in.Text(16);
    c.partName = in.Text(20);
    c.loadedFile.fileName = in.Text(48);
    in.Skip(32);
    c.flashAcc32 = in.U32();
    c.loadedFile.fileChecksum = in.U32();
    in.Skip(4 + 20);
    c.countLimit = in.U32();
    c.loadedFile.lowAddress = in.U32();
    c.loadedFile.highAddress = in.U32();
    in.Skip(88);
    c.projectFlags = in.Byte();
    c.family = in.Byte();
    c.flashBytes = in.U32();
    c.nvmSize = in.U16();
    in.Skip(16);
    c.flashStart = in.U32();
    c.nvmStart = in.U32();
    c.auxStart = in.U32();
    in.Skip(14);
    // The six values from here on take four bytes each in the file, of which the low 16 bits are
    // kept.
    c.flashAcc = static_cast<std::uint16_t>(in.U32());
    c.flashCrc = static_cast<std::uint16_t>(in.U32());
    c.nvmAcc = static_cast<std::uint16_t>(in.U32());
    c.nvmCrc = static_cast<std::uint16_t>(in.U32());
    c.projectWord3 = static_cast<std::uint16_t>(in.U32());
    c.projectWord2 = static_cast<std::uint16_t>(in.U32());
    in.Skip(24);
}

// A stand-alone record whose geometry no image could hold is damage, however it summed.
bool ConfigGeometryFits(const std::vector<std::uint8_t>& block) {
    // The flash limit is 0x400000 / 1024 = 4096 KB. The block must already have its full size,
    // since the record is read straight from its data.
    const ChipCodes stored = ReadOfflineRecord(block.data()).block.chip;
    return stored.flashKB <= kMainFlashImageSize / 1024 && stored.nvmSize <= kNvmImageSize;
}

}  // namespace

const char* ProjectResultText(int result) {
    switch (result) {
    case kProjectOk: return "Project File Open Success!";
    case kProjectNotDunmor: return "Not Valid Dunmor Project File!";
    default: return "Project File Data Has Been Corrupted!";
    }
}

const char* ModelNameForCode(std::uint8_t modelCode) {
    for (const ModelName& entry : kModelNames)
        if (entry.code == modelCode) return entry.name;
    return kFallbackModelName;
}

// Contents are filled in as reading proceeds and stay partly filled after a failure, so callers
// must check result before using them.
ProjectRead ParseProjectFile(const std::string& bytes) {
    ProjectRead read;
    read.opened = true;
    ProjectContents& c = read.contents;
    ProjectReader in(bytes);

    char magic[6];
    for (char& m : magic) m = static_cast<char>(in.Byte());
    if (std::memcmp(magic, kMagic, 6) != 0) {
        read.result = kProjectNotDunmor;
        return read;
    }
    ReadHeader(in, c);
    in.ReadMaskTable();

    // Holds the latest section failure: if CFG and EEP both fail, the result is kProjectBadEep.
    int failedTag = kProjectOk;
    if (in.Tag("CFG", kCfgTagKey)) {
        c.configBlock.resize(kConfigBlockSize);
        in.MaskedSection(c.configBlock.data(), kConfigBlockSize, false);
        if (!ConfigGeometryFits(c.configBlock)) failedTag = kProjectBadCfg;
    } else {
        failedTag = kProjectBadCfg;
    }
    // Sizes no image can hold are damage: refuse before reading the sections.
    const bool flashFits = c.flashBytes <= kMainFlashImageSize;
    // The size is tested before the tag and the resize, so a damaged flashBytes can't ask for up
    // to 4 GiB.
    if (flashFits && in.Tag("MFM", kMfmTagKey)) {
        c.flash.resize(c.flashBytes);
        in.MaskedSection(c.flash.data(), c.flash.size());
    } else {
        failedTag = kProjectBadMfm;
        if (!flashFits) {
            read.result = failedTag;
            return read;
        }
    }
    if (c.nvmSize <= kNvmImageSize && in.Tag("EEP", kEepTagKey)) {
        // The section carries its own length, and this count, not nvmSize, sets how much is read.
        const std::uint16_t count = in.U16();
        if (count > kNvmImageSize) {
            read.result = kProjectBadEep;
            return read;
        }
        // An empty section has no key byte, so MaskedSection must not run; it would consume the
        // first byte of the checksum.
        if (count > 0) {
            c.nvm.resize(count);
            in.MaskedSection(c.nvm.data(), count);
        }
    } else {
        failedTag = kProjectBadEep;
    }
    const std::uint32_t expected = in.sum();
    const std::uint32_t stored = in.UnsummedU32();
    // A failed section outranks the checksum, so the more specific result is reported.
    if (failedTag != kProjectOk) read.result = failedTag;
    else read.result = stored == expected ? kProjectOk : kProjectBadChecksum;
    return read;
}

ProjectRead ReadProjectFile(const std::string& path) {
    std::string bytes, error;
    if (!ReadWholeFile(path, bytes, error)) {
        ProjectRead read;
        read.error = error;
        return read;
    }
    return ParseProjectFile(bytes);
}

// The header calls repeat the order and widths of ReadHeader, gaps included.
std::string ComposeProjectBytes(const ProjectContents& c, std::function<std::uint8_t()> random,
                                const ConfigBlockMaker& makeConfig) {
    ProjectWriter out(std::move(random));
    for (int i = 0; i < 6; ++i) out.Byte(static_cast<std::uint8_t>(kMagic[i]));
    out.Byte(1);
    out.Byte(c.modelCode);
    out.Text(c.modelName, 16);
    out.Text(c.partName, 20);
    out.Text(c.loadedFile.fileName, 48);
    out.Zeros(32);
    out.U32(c.flashAcc32);
    out.U32(c.loadedFile.fileChecksum);
    out.Zeros(4 + 20);
    out.U32(c.countLimit);
    out.U32(c.loadedFile.lowAddress);
    out.U32(c.loadedFile.highAddress);
    out.Zeros(88);
    out.Byte(c.projectFlags);
    out.Byte(c.family);
    out.U32(c.flashBytes);
    out.U16(c.nvmSize);
    out.Zeros(16);
    out.U32(c.flashStart);
    out.U32(c.nvmStart);
    out.U32(c.auxStart);
    out.Zeros(14);
    out.U32(c.flashAcc);
    out.U32(c.flashCrc);
    out.U32(c.nvmAcc);
    out.U32(c.nvmCrc);
    out.U32(c.projectWord3);
    out.U32(c.projectWord2);
    out.Zeros(24);
    out.DrawMaskTable();

    out.Tag("CFG", kCfgTagKey);
    // makeConfig, when given, takes precedence over c.configBlock and gets a zeroed buffer of
    // kConfigBlockSize bytes. A shorter stored block is padded with zeros, a longer one cut.
    std::array<std::uint8_t, kConfigBlockSize> config{};
    if (makeConfig) makeConfig(config.data());
    else std::copy_n(c.configBlock.begin(), std::min(c.configBlock.size(), config.size()), config.begin());
    // The false has to match the reader's call, which expects a single key for the whole block.
    out.MaskedSection(config.data(), config.size(), false);

    out.Tag("MFM", kMfmTagKey);
    // The section stores no length and the reader takes flashBytes from the header, so
    // c.flash.size() must equal c.flashBytes for the file to read back.
    out.MaskedSection(c.flash.data(), c.flash.size());

    out.Tag("EEP", kEepTagKey);
    // The reader refuses a count above kNvmImageSize, so c.nvm must not be larger than that.
    out.U16(static_cast<std::uint16_t>(c.nvm.size()));
    if (!c.nvm.empty()) out.MaskedSection(c.nvm.data(), c.nvm.size());
    return out.Finish();
}

}  // namespace tavrel
