#include "images/project_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "chips/catalogue.h"
#include "chips/chip_selection.h"
#include "images/file_io.h"
#include "codec/command_frames.h"
#include "codec/frame_codec.h"
#include "engine/command_sending.h"
#include "shell/app.h"
#include "shell/settings_panel.h"
#include "text/text_encoding.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

// Fixed once; every build must keep them, or older project files become unreadable.
constexpr std::uint8_t kTextKey = 0xA7;
constexpr std::uint8_t kCfgTagKey = 0x5C;
constexpr std::uint8_t kMfmTagKey = 0x3E;
constexpr std::uint8_t kEepTagKey = 0x69;

constexpr char kMagic[] = "Dunmor";
constexpr std::size_t kMaskTableSize = 2049;
constexpr std::size_t kMaskBlock = 1024;
constexpr std::size_t kConfigBlockSize = 1024;
constexpr std::size_t kTrailerSize = 256;

struct ModelName {
    std::uint8_t code;
    const char* name;
};

constexpr ModelName kModelNames[24] = {
    {0, "Tavrel200KCP"},    {1, "Tavrel200KCP-S"},  {2, "Tavrel200LKS"},    {3, "Tavrel200LKS-S"},
    {4, "Tavrel200CPT"},    {5, "Tavrel200CPT-S"},  {6, "Tavrel200FG"},     {7, "Tavrel200FG-S"},
    {8, "Tavrel200SC"},     {9, "Tavrel200SC-S"},   {10, "Tavrel200KCP-M"}, {11, "Tavrel200KCP-E"},
    {13, "Tavrel200LKS-M"}, {14, "Tavrel200LKS-E"}, {15, "Tavrel200CPT-M"}, {16, "Tavrel200CPT-E"},
    {17, "Tavrel200FG-M"},  {18, "Tavrel200FG-E"},  {19, "Tavrel200SC-M"},  {20, "Tavrel200SC-E"},
    {21, "Tavrel200KCP-G"}, {22, "Tavrel200KCP-H"}, {23, "Tavrel200KCP-L"}, {24, "Tavrel200KCP-X"},
};
constexpr const char* kFallbackModelName = "Tavrel200XXX";

// ---- writing ---------------------------------------------------------------------------

class ProjectWriter {
public:
    explicit ProjectWriter(App& app) : app_(app) {}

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
    std::uint8_t Random() { return RandomByteBelow255(app_); }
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
    App& app_;
    std::string out_;
    std::uint32_t sum_ = 0;
    std::array<std::uint8_t, kMaskTableSize> mask_{};
};

// ---- reading ---------------------------------------------------------------------------

class ProjectReader {
public:
    explicit ProjectReader(const std::string& bytes) : bytes_(bytes) {}

    // Past the end of the file every byte reads as 0, so a short file fails a tag or the
    // checksum like any other damage.
    std::uint8_t Byte() {
        const std::uint8_t b = at_ < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at_]) : 0;
        ++at_;
        sum_ += b;
        return b;
    }
    std::uint16_t U16() {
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
        for (std::size_t i = 0; i < width; ++i) {
            const std::uint8_t b = Byte();
            if (b == 0) ended = true;
            if (!ended) text.push_back(static_cast<char>(b ^ kTextKey));
        }
        return GbkToUtf8(text);
    }
    bool Tag(const char* letters, std::uint8_t key) {
        bool matches = true;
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
    void MaskedSection(std::uint8_t* out, std::size_t count, bool keyAfterEachBlock = true) {
        std::uint8_t key = Byte();
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = static_cast<std::uint8_t>(Byte() ^ mask_[i % kMaskBlock] ^ key);
            if (keyAfterEachBlock && (i + 1) % kMaskBlock == 0) key = Byte();
        }
    }
    std::uint32_t sum() const { return sum_; }
    std::uint32_t UnsummedU32() {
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
    c.family = NormalizeFamily(in.Byte());
    c.flashBytes = in.U32();
    c.nvmSize = in.U16();
    in.Skip(16);
    c.flashStart = in.U32();
    c.nvmStart = in.U32();
    c.auxStart = in.U32();
    in.Skip(14);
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
    const ChipCodes stored = ReadOfflineRecord(block.data()).block.chip;
    return stored.flashKB <= kMainFlashImageSize / 1024 && stored.nvmSize <= kNvmImageSize;
}

void ApplyContents(App& app, const ProjectContents& c) {
    TargetChip& chip = app.chip;
    chip.ModelCode = c.modelCode;
    chip.PartName = c.partName;
    chip.Family = c.family;
    chip.FlashKB = static_cast<std::uint16_t>(c.flashBytes / 1024);
    chip.NvmSize = c.nvmSize;
    chip.FlashStart = c.flashStart;
    chip.NvmStart = c.nvmStart;
    chip.AuxStart = c.auxStart;
    app.loadedFile = c.loadedFile;
    app.checksums.flashAcc32 = c.flashAcc32;
    app.checksums.flashAcc = c.flashAcc;
    app.checksums.flashCrc = c.flashCrc;
    app.checksums.nvmAcc = c.nvmAcc;
    app.checksums.nvmCrc = c.nvmCrc;
    app.projectWords[1] = c.projectWord2;
    app.projectWords[2] = c.projectWord3;
    std::copy(c.configBlock.begin(), c.configBlock.end(), app.configBuffer.begin());
    std::copy(c.flash.begin(), c.flash.end(), app.images.MainFlashImage.begin());
    std::copy(c.nvm.begin(), c.nvm.end(), app.images.NvmImage.begin());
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
        const std::uint16_t count = in.U16();
        if (count > kNvmImageSize) {
            read.result = kProjectBadEep;
            return read;
        }
        if (count > 0) {
            c.nvm.resize(count);
            in.MaskedSection(c.nvm.data(), count);
        }
    } else {
        failedTag = kProjectBadEep;
    }
    const std::uint32_t expected = in.sum();
    const std::uint32_t stored = in.UnsummedU32();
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

std::uint8_t ComposeProjectFlags(App& app) {
    std::uint8_t flags = 0;
    if (app.main.ChkBoxSNDP.checked()) flags |= 0x01;
    if (app.main.SNOrderChk.checked()) flags |= 0x04;
    if (app.chip.IsCptA3) flags |= 0x08;
    if (app.projectReservedFlag) flags |= 0x10;
    if (app.settings.optionWrite) flags |= 0x20;
    return flags;
}

std::string ComposeProjectFile(App& app, std::uint8_t modelCode, std::uint8_t projectFlags) {
    const TargetChip& chip = app.chip;
    const std::uint32_t flashBytes = static_cast<std::uint32_t>(chip.FlashKB) * 1024u;
    const std::uint16_t nvmSize = chip.NvmSize;
    ProjectWriter out(app);
    for (int i = 0; i < 6; ++i) out.Byte(static_cast<std::uint8_t>(kMagic[i]));
    out.Byte(1);
    out.Byte(modelCode);
    out.Text(ModelNameForCode(modelCode), 16);
    out.Text(chip.PartName, 20);
    out.Text(app.loadedFile.fileName, 48);
    out.Zeros(32);
    out.U32(app.checksums.flashAcc32);
    out.U32(app.loadedFile.fileChecksum);
    out.Zeros(4 + 20);
    out.U32(app.settings.countLimit);
    out.U32(app.loadedFile.lowAddress);
    out.U32(app.loadedFile.highAddress);
    out.Zeros(88);
    out.Byte(projectFlags);
    out.Byte(static_cast<std::uint8_t>(chip.Family));
    out.U32(flashBytes);
    out.U16(nvmSize);
    out.Zeros(16);
    out.U32(chip.FlashStart);
    out.U32(chip.NvmStart);
    out.U32(chip.AuxStart);
    out.Zeros(14);
    out.U32(app.checksums.flashAcc);
    out.U32(app.checksums.flashCrc);
    out.U32(app.checksums.nvmAcc);
    out.U32(app.checksums.nvmCrc);
    out.U32(app.projectWords[2]);
    out.U32(app.projectWords[1]);
    out.Zeros(24);
    out.DrawMaskTable();

    out.Tag("CFG", kCfgTagKey);
    std::array<std::uint8_t, kConfigBlockSize> config{};
    BuildOfflineRecord(app, config.data());
    out.MaskedSection(config.data(), config.size(), false);

    out.Tag("MFM", kMfmTagKey);
    const std::size_t flashCopy = std::min<std::size_t>(flashBytes, kMainFlashImageSize);
    out.MaskedSection(app.images.MainFlashImage.data(), flashCopy);

    out.Tag("EEP", kEepTagKey);
    out.U16(nvmSize);
    if (nvmSize > 0) out.MaskedSection(app.images.NvmImage.data(), std::min<std::size_t>(nvmSize, kNvmImageSize));
    return out.Finish();
}

bool WriteProjectFile(App& app, const std::string& path, std::uint8_t modelCode, std::uint8_t projectFlags,
                      std::string& error) {
    if (!ReplaceFile(path, ComposeProjectFile(app, modelCode, projectFlags), error)) return false;
    const std::string created = "Created Project File : " + path;
    app.prompts().info(created);
    app.panel.AddMessageLine(created);
    return true;
}

void ApplyConfigRecord(App& app) {
    TargetChip& chip = app.chip;
    ProgrammingSettings& s = app.settings;
    const OfflineRecord record = ReadOfflineRecord(app.configBuffer.data());
    const SettingsBlock& block = record.block;
    const ProgrammingSettings& stored = block.settings;
    chip.FamilyCode = block.chip.familyCode;
    chip.CatalogIndex = block.chip.catalogIndex;
    s.autoDetect = stored.autoDetect;
    app.projectWords[0] = block.projectWords[0];
    chip.FlashKB = block.chip.flashKB;
    chip.PageCount = block.chip.pageCount;
    chip.PageSize = block.chip.pageSize;
    chip.NvmSize = block.chip.nvmSize;
    s.snFlags = stored.snFlags;
    s.interfaceFlags = stored.interfaceFlags;
    s.powerFlags = stored.powerFlags;
    s.memoryFlags = stored.memoryFlags;
    s.checkFlags = stored.checkFlags;
    chip.FamilyFlags = block.chip.familyFlags;
    s.powerUpTime = stored.powerUpTime;
    s.powerDownTime = stored.powerDownTime;
    s.chipInTime = stored.chipInTime;
    s.chipOutTime = stored.chipOutTime;
    app.checksums.flashCrc = block.sums.flashCrc;
    app.checksums.flashAcc = block.sums.flashAcc;
    app.checksums.nvmCrc = block.sums.nvmCrc;
    app.checksums.nvmAcc = block.sums.nvmAcc;
    app.projectWords[1] = block.projectWords[1];
    app.projectWords[2] = block.projectWords[2];
    chip.OptionDataLength = block.chip.optionDataLength;
    s.runTime = stored.runTime;
    s.snEnabled = stored.snEnabled;
    s.snSize = stored.snSize;
    s.snIncrement = stored.snIncrement;
    s.snAddress = stored.snAddress;
    s.snValue = stored.snValue;
    s.countLimitOn = stored.countLimitOn;
    s.countLimit = stored.countLimit;
    chip.FlashEnd = chip.FlashStart + static_cast<std::uint32_t>(chip.FlashKB) * 1024u - 1u;
}

void RestoreProjectOptionBytes(App& app) {
    auto& option = app.images.OptionImage;
    const OfflineRecord record = ReadOfflineRecord(app.configBuffer.data());
    std::copy(record.optionBytes.begin(), record.optionBytes.end(), option.begin());
    if (app.chip.Family != ChipFamily::CPT) return;
    // The option view and editor of a CPT part work on the option/NVM image, so it holds
    // what will be programmed: all the record carries (past OptionDataLength that is the
    // erased value anyway), the rest of the area erased.
    auto& nvm = app.images.NvmImage;
    std::fill_n(nvm.begin(), 1024, 0xFF);
    std::copy_n(option.begin(), kRecordOptionBytes, nvm.begin());
    std::fill(option.begin() + kRecordOptionBytes, option.end(), 0xFF);
}

ProjectLoad LoadProject(App& app, const std::string& path) {
    app.panel.AddMessageLine("Load Dunmor Project file of \"" + path + "\" at " + app.clock().shortDate());
    const ProjectRead read = ReadProjectFile(path);
    ProjectLoad load;
    load.opened = read.opened;
    load.result = read.result;
    if (!read.opened) {
        load.message = "Cannot open file \"" + path + "\": " + read.error;
        return load;
    }
    load.message = ProjectResultText(read.result);
    app.panel.AddMessageLine(load.message);
    if (read.result != kProjectOk) return load;

    ApplyContents(app, read.contents);
    app.state.chipSelected = true;
    ApplyConfigRecord(app);
    // The chip change handling runs on every load, also when the name shown is the same.
    MainForm& main = app.main;
    if (main.MCUNameEdit.text() == app.chip.PartName) MCUNameEditChange(app);
    else main.MCUNameEdit.setText(app.chip.PartName);
    main.ProductEdit.setText(app.loadedFile.fileName);
    main.StatusBarX.setPanelText(2, app.loadedFile.fileName);
    ApplyConfigRecord(app);
    ReportLoadedImage(app, app.chip.FlashStart, app.chip.FlashEnd);
    ShowFlashView(app, app.chip.FlashStart, app.chip.FlashEnd);
    const std::uint8_t flags = read.contents.projectFlags;
    app.chip.IsCptA3 = (flags & 0x08) != 0;
    app.projectReservedFlag = (flags & 0x10) != 0;
    app.settings.optionWrite = (flags & 0x20) != 0 ? 1 : 0;
    // The family profile erased the option bytes above; the project's own are what it
    // was made to program.
    RestoreProjectOptionBytes(app);
    app.state.fileLoaded = true;
    ShowProgrammingSettings(app, flags);
    if (app.chip.Family == ChipFamily::CPT) ShowOptionView(app);
    else if (app.chip.NvmSize > 0) ShowNvmView(app);
    return load;
}

void ShowProjectOutcome(App& app, const ProjectLoad& load) {
    if (!load.opened) app.prompts().error(load.message);
    else if (!app.state.quietProjectLoad) app.prompts().info(load.message);
}

namespace {

bool ProjectCanBeSaved(App& app) {
    if (!app.state.chipSelected) {
        app.prompts().info("未选择芯片型号！");
        return false;
    }
    if (!app.state.fileLoaded) {
        app.prompts().info("未加载目标文件！");
        return false;
    }
    return true;
}

bool WriteChosenProject(App& app, const std::string& path) {
    // The flags are composed after gathering, so optionWrite in them is the one of the
    // settings saved beside them, not of whatever command ran last.
    GatherProgrammingSettings(app);
    const std::uint8_t flags = ComposeProjectFlags(app);
    std::string error;
    if (WriteProjectFile(app, path, app.chip.ModelCode, flags, error)) return true;
    app.prompts().error("Cannot write file \"" + path + "\": " + error);
    return false;
}

}  // namespace

bool SaveProject(App& app, const std::string& path) { return ProjectCanBeSaved(app) && WriteChosenProject(app, path); }

void SavetoProjectFile1Click(App& app) {
    if (!ProjectCanBeSaved(app)) return;
    FileDialogSpec dialog;
    dialog.title = "Save to Tavrel200xx Project File";
    dialog.filters = {{"Tavrelxx Project File(*.qdx)", "*.qdx"}};
    dialog.defaultExtension = "*.QDX";
    if (const auto choice = app.prompts().saveFile(dialog)) WriteChosenProject(app, choice->path);
}

void SpdBtnLdPrjClick(App& app) {
    if (!app.ImageFreeToReplace("Project not loaded")) return;
    FileDialogSpec dialog;
    dialog.title = "Open Tavrel200xx Project File";
    dialog.filters = {{"Tavrelxx Project Files(*.qdx)", "*.qdx"}};
    dialog.defaultExtension = "*.QDX";
    const auto choice = app.prompts().openFile(dialog);
    if (choice) ShowProjectOutcome(app, LoadProject(app, choice->path));
}

}  // namespace tavrel
