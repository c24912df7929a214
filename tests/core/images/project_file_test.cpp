/*
 * Checks that a setup written to a project file comes back whole, and that a damaged file is
 * refused without touching the running setup. The fixture fills an application through its
 * controls, saves by clicking the save control with a queued file choice, and loads the result
 * into a second application on its own fake platform, so that only the file links the two. Further
 * suites compare the bytes with stored golden files, flip single bits, or alter the parsed
 * contents and compose them anew. Fakes with fixed time and random bytes keep the panel lines and
 * golden bytes repeatable.
 */
#include "shell/project_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "app_fixture.h"
#include "chips/catalogue.h"
#include "shell/option_editor.h"
#include "images/file_io.h"
#include "codec/command_frames.h"
#include "codec/frame_codec.h"
#include "shell/object_file_commands.h"
#include "shell/settings_panel.h"
#include "temp_dir.h"

namespace tavrel {
namespace {

// A chip and an object file must be in place before Save, since the save otherwise ends in a
// message, as saveNeedsAChipAndAFile pins. Tests that need special input, such as a HEX file with
// option bytes, open it themselves in place of Prepare.
class ProjectFile : public testing::AppFixture {
protected:
    // A setup as the operator makes it: a part, a file, some settings.
    void Prepare(const std::string& part, std::size_t fileBytes = 0x3000) {
        // The part comes first, because the size of its data area decides below whether nvm.bin is
        // written at all.
        SelectPart(part);
        std::string data(fileBytes, '\0');
        // 13 is odd, so the bytes 05, 12, 1F and so on run through all 256 values before they
        // repeat. Data shifted by fewer than 256 bytes therefore no longer matches.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + 5);
        // A raw binary carries no addresses, so the callback supplies the load address, 0 in this
        // case.
        OpenObjectFile(*app, dir.write("firmware.bin", data), [] { return std::uint32_t{0}; });
        if (app->chip.NvmSize > 0) {
            std::string nvm(app->chip.NvmSize, '\0');
            // Each byte holds the low eight bits of its own offset, so offset 511 holds 0xFF;
            // scProjectKeepsItsDataAreaAndFlags relies on that.
            for (std::size_t i = 0; i < nvm.size(); ++i) nvm[i] = static_cast<char>(i);
            LoadNvmDataFile(*app, dir.write("nvm.bin", nvm));
        }
        // These lines only change controls. The settings take the values over in the gather call
        // at the end, so a test that changes a control after Prepare must gather again before it
        // reads app->settings.
        app->main.CheckBoxSN.setChecked(true);
        app->main.SNEdit1.setText("0x00001234");
        app->main.ChkBoxAuto.setChecked(true);
        app->main.SpinEditIn.setValue(900);
        GatherProgrammingSettings(*app);
    }

    // The file choice is queued before the click because the click handler asks for it at once.
    // The path is returned whether or not the save worked, so callers find out by reading the
    // file. Calls with the default name write over the same file.
    std::string Save(const std::string& name = "setup.qdx") {
        fakes.prompts.fileChoices.push_back(FileChoice{dir.file(name), 1});
        app->main.SavetoProjectFile1.click();
        return dir.file(name);
    }

    // A fresh application, as after a restart, that loads the project.
    std::unique_ptr<App> LoadInFreshApp(const std::string& path, testing::FakePlatform& platform) {
        // The application is built on the caller's platform, so that platform must be declared
        // before the returned pointer and outlive it.
        auto fresh = std::make_unique<App>(platform.platform);
        FormShow(*fresh, {"/proc/self/tavrel200", {}, "/nonexistent"});
        // Messages from start-up are dropped, so prompts seen later belong to the load or to what
        // follows it.
        platform.prompts.shown.clear();
        // The outcome is not handed back; callers judge the load by state.fileLoaded and by the
        // restored values.
        LoadProject(*fresh, path);
        return fresh;
    }

    testing::TempDir dir;
};

// The size follows from the part alone, not from the object file. With 65536 flash bytes and 1024
// data bytes, the EEP tag is at 3434 + 65536 + 64 + 1 = 69035; its 5 bytes of tag and size and the
// 1024 of data bring that to 70064, which leaves 262 of the 70326 bytes for the rest of the tail.
TEST_F(ProjectFile, sizesByPart) {
    const struct {
        const char* part;
        std::size_t size;
    } cases[] = {{"LKS32MC088C8Tx", 70326}, {"CPT2816QN24-A1", 36500}, {"SC32F52128LF1G", 135413}};
    for (const auto& c : cases) {
        Prepare(c.part);
        EXPECT_EQ(testing::TempDir::read(Save()).size(), c.size) << c.part;
    }
}

TEST_F(ProjectFile, saveThenLoadRestoresTheSetup) {
    Prepare("LKS32MC088C8Tx");
    const std::string path = Save();
    EXPECT_EQ(fakes.prompts.shown.back().text, "Created Project File : " + path);
    EXPECT_EQ(lastLine(), "> 14:03:22 Created Project File : " + path);

    testing::FakePlatform other;
    auto loaded = LoadInFreshApp(path, other);
    const App& a = *app;
    const App& b = *loaded;
    EXPECT_TRUE(b.state.chipSelected);
    EXPECT_TRUE(b.state.fileLoaded);
    EXPECT_EQ(b.chip.PartName, a.chip.PartName);
    EXPECT_EQ(b.chip.Family, a.chip.Family);
    EXPECT_EQ(b.chip.FlashKB, a.chip.FlashKB);
    EXPECT_EQ(b.chip.NvmSize, a.chip.NvmSize);
    EXPECT_EQ(b.chip.FlashEnd, a.chip.FlashEnd);
    EXPECT_EQ(b.chip.PageCount, a.chip.PageCount);
    EXPECT_EQ(b.chip.CatalogIndex, a.chip.CatalogIndex);
    EXPECT_EQ(b.loadedFile.fileName, "firmware.bin");
    EXPECT_EQ(b.loadedFile.fileChecksum, a.loadedFile.fileChecksum);
    EXPECT_EQ(b.loadedFile.highAddress, a.loadedFile.highAddress);
    EXPECT_EQ(b.checksums.flashCrc, a.checksums.flashCrc);
    EXPECT_EQ(b.checksums.flashAcc32, a.checksums.flashAcc32);
    // 0x10000 covers this part's whole 64 KiB of flash. The object file filled only the first
    // 0x3000 bytes, so the area it left alone is compared too.
    EXPECT_TRUE(std::equal(a.images.MainFlashImage.begin(), a.images.MainFlashImage.begin() + 0x10000,
                           b.images.MainFlashImage.begin()));
    EXPECT_TRUE(std::equal(a.images.NvmImage.begin(), a.images.NvmImage.begin() + 1024, b.images.NvmImage.begin()));
    EXPECT_EQ(b.settings.snValue, 0x1234u);
    EXPECT_EQ(b.settings.snFlags, a.settings.snFlags);
    EXPECT_EQ(b.settings.memoryFlags, a.settings.memoryFlags);
    // The setting is 30 where the control shows 900, so the load has to bring back both forms, and
    // each is checked.
    EXPECT_EQ(b.settings.chipInTime, 30);
    EXPECT_EQ(b.main.SpinEditIn.value(), 900);
    EXPECT_TRUE(b.main.CheckBoxSN.checked());
    EXPECT_EQ(b.main.SNEdit1.text(), "0x00001234");
    EXPECT_EQ(b.main.MCUNameEdit.text(), "LKS32MC088C8Tx");
    EXPECT_EQ(b.main.ProductEdit.text(), "firmware.bin");

    // The panel tells the story in order.
    std::vector<std::string> seen;
    // Only the four marked lines are collected and other panel lines are passed over, so new
    // messages between them do not break the test.
    for (const std::string_view line : b.panel.lines()) {
        if (line.find("Load Dunmor Project file of") != std::string::npos) seen.push_back("load");
        if (line.find("Project File Open Success!") != std::string::npos) seen.push_back("success");
        if (line.find("has been selected!") != std::string::npos) seen.push_back("chip");
        if (line.find("加载文件地址空间") != std::string::npos) seen.push_back("report");
    }
    // Comparing the whole list catches a missing line, a repeated one and a wrong order alike. The
    // chip line must come before the address report.
    EXPECT_EQ(seen, (std::vector<std::string>{"load", "success", "chip", "report"}));
    // Index 4 means that four lines stand above this one in a fresh application. An added or
    // removed start-up line shifts it and fails this check.
    EXPECT_EQ(b.panel.lines()[4], "> 14:03:22 Load Dunmor Project file of \"" + path + "\" at 2022/5/26");
}

// On this part the option bytes live beside the flash, not in a data area of their own, so the
// load must put them both into the option image and into the copy that the grid and the option
// editor use.
TEST_F(ProjectFile, aCptProjectProgramsTheOptionBytesItWasMadeFrom) {
    SelectPart("CPT2816QN24-A1");
    // Flash data, then the option area at 0x08010000: RDP A5/5A and two write-protection bytes.
    const std::string hex = ":020000040800F2\r\n:0400000001020304F2\r\n:020000040801F1\r\n"
                            ":10000000A55AFFFFFFFFFFFF0F0FF0F0FFFF0000FB\r\n:00000001FF\r\n";
    // HEX records bring their own addresses, so no address callback is given.
    ASSERT_TRUE(OpenObjectFile(*app, dir.write("cpt.hex", hex), {}).loaded);
    const auto optionMade = app->images.OptionImage;
    // Guards the comparisons below: had the file not reached the option image, two blank images
    // would be equal and prove nothing.
    ASSERT_EQ(optionMade[0], 0xA5);
    const std::string path = Save();

    testing::FakePlatform other;
    auto fresh = LoadInFreshApp(path, other);
    // These are references, so the comparison after the editor closes sees what the editor did to
    // the image, not a copy taken before.
    const auto& option = fresh->images.OptionImage;
    const auto& nvm = fresh->images.NvmImage;
    EXPECT_TRUE(std::equal(option.begin(), option.begin() + 128, optionMade.begin()));
    EXPECT_TRUE(std::equal(nvm.begin(), nvm.begin() + 16, optionMade.begin()));  // the view and editor's copy
    EXPECT_EQ(fresh->chip.OptionDataLength, 16);
    // The second index moves on one byte at a time: 1 shows offset 0 and 2 shows offset 1.
    EXPECT_EQ(fresh->main.EEPDataView.cellText(1, 1), "A5");
    EXPECT_EQ(fresh->main.EEPDataView.cellText(1, 2), "5A");

    // The editor's OK leaves them as they were: nothing turns on read protection by itself.
    other.dialogs.scripts.push_back([](Form& form) { static_cast<TCfgCPTxOptForm&>(form).BitBtnOK.click(); });
    // The dialog script has to be queued before this click, since the editor opens and runs it
    // during the click.
    fresh->main.ButtonOpt.click();
    EXPECT_TRUE(std::equal(option.begin(), option.begin() + 128, optionMade.begin()));
}

// A fixed setup with the fakes' fixed random bytes gives one file, compared whole with the
// one stored beside the tests; the layout's offsets are checked one by one, and the file
// loads back in a fresh program to what was saved.
struct GoldenCase {
    const char* part;
    const char* input;  // name of the object file, HEX text of it when it ends in .hex
    // Name of the stored file inside TAVREL_TEST_DATA_DIR.
    const char* golden;
    std::size_t size;
    // Picks the kind of input as well as being checked: 1 writes HEX text with option bytes,
    // anything else a 256-byte binary. It also gives the case its name.
    std::uint8_t family;
    // flashBytes counts bytes, not KiB, and is used below for the tag positions as well as the
    // header field.
    std::uint32_t flashStart, nvmStart, auxStart, flashBytes;
    std::uint16_t nvmSize;
};

class ProjectGolden : public ProjectFile, public ::testing::WithParamInterface<GoldenCase> {};

// The steps go from strict to tolerant: first the whole file, then single fields by offset, then
// the parser, then a full load. When a layout change breaks the first check, the later ones help
// to show which field moved.
TEST_P(ProjectGolden, theFileLayoutIsPinnedByteForByteAndLoadsBack) {
    const GoldenCase& c = GetParam();
    SelectPart(c.part);
    std::string data(0x100, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
    if (c.family == 1) {
        // A CPT file with option bytes: RDP A5/5A and write protection.
        const std::string hex = ":020000040800F2\r\n:0400000001020304F2\r\n:020000040801F1\r\n"
                                ":10000000A55AFFFFFFFFFFFF0F0FF0F0FFFF0000FB\r\n:00000001FF\r\n";
        ASSERT_TRUE(OpenObjectFile(*app, dir.write(c.input, hex), {}).loaded);
    } else {
        ASSERT_TRUE(OpenObjectFile(*app, dir.write(c.input, data), [] { return std::uint32_t{0}; }).loaded);
    }
    // 1234 is 0x04D2, so its two low bytes differ and a wrong byte order would show in the header
    // and in the record.
    app->main.SpinEditNum.setValue(1234);
    app->main.CheckBoxCtrl.setChecked(true);
    GatherProgrammingSettings(*app);
    // Composing directly gives the bytes without a save through the prompts. The settings must
    // have been gathered first, or the count limit set above would be missing.
    const std::string bytes = ComposeProjectFile(*app, app->chip.ModelCode, ComposeProjectFlags(*app));
    const std::string goldenPath = std::string(TAVREL_TEST_DATA_DIR "/") + c.golden;
    // Only a deliberate change of the layout writes the file anew.
    if (std::getenv("TAVREL_REGENERATE_GOLDEN")) {
        // After a rewrite the comparison below meets the bytes just written and must pass, so only
        // the size, the offsets and the load still judge the new layout.
        std::string error;
        ASSERT_TRUE(ReplaceFile(goldenPath, bytes, error)) << error;
    }
    const std::string golden = testing::TempDir::read(goldenPath);
    EXPECT_EQ(bytes.size(), c.size);
    // Compared inside EXPECT_TRUE so that a mismatch prints this hint, not tens of thousands of
    // binary bytes.
    EXPECT_TRUE(bytes == golden) << "the project layout changed: compare with tests/core/data/" << c.golden;

    auto u8 = [&](std::size_t at) { return static_cast<std::uint8_t>(golden[at]); };
    // Low byte first: 1234 is stored as D2 04. The result is widened to 32 bits so that u32 can
    // shift the upper half by 16 without overflowing an int.
    auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(u8(at) | u8(at + 1) << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    // Characters are stored XORed with 0xA7, while the padding is plain zero. The end is therefore
    // tested on the stored byte before decoding; 'L' (0x4C) is stored as 0xEB.
    auto text = [&](std::size_t at, std::size_t width) {
        std::string out;
        for (std::size_t i = 0; i < width && u8(at + i) != 0; ++i) out.push_back(static_cast<char>(u8(at + i) ^ 0xA7));
        return out;
    };
    EXPECT_EQ(golden.substr(0, 6), "Dunmor");
    EXPECT_EQ(u8(6), 1);
    EXPECT_EQ(u8(7), app->chip.ModelCode);
    // The three text fields follow each other without gaps: 8 + 16 = 24 and 24 + 20 = 44. Widening
    // one moves all that follow.
    EXPECT_EQ(text(8, 16), ModelNameForCode(app->chip.ModelCode));
    EXPECT_EQ(text(24, 20), c.part);
    EXPECT_EQ(text(44, 48), c.input);
    EXPECT_EQ(u32(124), app->checksums.flashAcc32);
    EXPECT_EQ(u32(128), app->loadedFile.fileChecksum);
    EXPECT_EQ(u32(156), 1234u);  // count limit
    EXPECT_EQ(u32(160), app->loadedFile.lowAddress);
    EXPECT_EQ(u32(164), app->loadedFile.highAddress);
    EXPECT_EQ(u8(256), ComposeProjectFlags(*app));
    EXPECT_EQ(u8(257), c.family);
    EXPECT_EQ(u32(258), c.flashBytes);
    EXPECT_EQ(u16(262), c.nvmSize);
    EXPECT_EQ(u32(280), c.flashStart);
    EXPECT_EQ(u32(284), c.nvmStart);
    EXPECT_EQ(u32(288), c.auxStart);
    EXPECT_EQ(u32(306), app->checksums.flashAcc);
    EXPECT_EQ(u32(310), app->checksums.flashCrc);
    EXPECT_EQ(u32(314), app->checksums.nvmAcc);
    EXPECT_EQ(u32(318), app->checksums.nvmCrc);
    // Flash data starts behind the three tag bytes at 3431, and the section takes one extra byte
    // for each KiB plus one more. For 0x8000 bytes of flash that gives 3434 + 32768 + 32 + 1 =
    // 36235.
    const std::size_t mfmEnd = 3434 + c.flashBytes + c.flashBytes / 1024 + 1;
    // Each tag is XORed with a key of its own, so 'C' (0x43) under 0x5C is stored as 0x1F.
    for (const auto& [at, letters, key] : {std::tuple{std::size_t{2403}, "CFG", 0x5C}, {std::size_t{3431}, "MFM", 0x3E},
                                          {mfmEnd, "EEP", 0x69}})
        for (int i = 0; i < 3; ++i) EXPECT_EQ(u8(at + i) ^ key, letters[i]) << letters;
    // The data size is stored twice, in the header at 262 and again behind the EEP tag; the two
    // must agree.
    EXPECT_EQ(u16(mfmEnd + 3), c.nvmSize);

    const ProjectRead read = ParseProjectFile(golden);
    ASSERT_EQ(read.result, kProjectOk);
    // The stand-alone record inside: its magic, the count limit and the option bytes.
    EXPECT_EQ(std::string(read.contents.configBlock.begin(), read.contents.configBlock.begin() + 4), "ZWLP");
    // The record keeps the count limit in 16 bits, while the header field at 156 has 32.
    EXPECT_EQ(ReadU16(read.contents.configBlock.data() + 86), 1234u);
    // 112 to 240 spans the 128 option bytes that the load puts back into OptionImage.
    EXPECT_TRUE(std::equal(read.contents.configBlock.begin() + 112, read.contents.configBlock.begin() + 240,
                           app->images.OptionImage.begin()));

    testing::FakePlatform other;
    auto fresh = LoadInFreshApp(dir.write("golden.qdx", golden), other);
    ASSERT_TRUE(fresh->state.fileLoaded);
    EXPECT_EQ(fresh->chip.PartName, c.part);
    EXPECT_EQ(fresh->loadedFile.fileName, c.input);
    EXPECT_EQ(fresh->settings.countLimit, 1234u);
    EXPECT_EQ(fresh->main.SpinEditNum.value(), 1234);
    EXPECT_TRUE(std::equal(app->images.MainFlashImage.begin(), app->images.MainFlashImage.begin() + c.flashBytes,
                           fresh->images.MainFlashImage.begin()));
    EXPECT_TRUE(std::equal(app->images.OptionImage.begin(), app->images.OptionImage.begin() + 128,
                           fresh->images.OptionImage.begin()));
    // The CPT part has a data size of 0, yet its NvmImage holds a copy of the option bytes. Taking
    // at least 128 keeps the comparison from being empty there; the LKS part compares all 1024.
    EXPECT_TRUE(std::equal(app->images.NvmImage.begin(), app->images.NvmImage.begin() + std::max<int>(c.nvmSize, 128),
                           fresh->images.NvmImage.begin()));
    EXPECT_EQ(fresh->checksums.flashCrc, app->checksums.flashCrc);
    EXPECT_EQ(fresh->chip.OptionDataLength, app->chip.OptionDataLength);
}

// The case names are built from the family alone and must be unique within the suite, so a further
// case of a family already listed needs another naming rule.
INSTANTIATE_TEST_SUITE_P(
    Project, ProjectGolden,
    ::testing::Values(GoldenCase{"LKS32MC088C8Tx", "golden.bin", "lks_golden.qdx", 70326, 0, 0, 0, 0, 0x10000, 1024},
                      GoldenCase{"CPT2816QN24-A1", "golden.hex", "cpt_golden.qdx", 36500, 1, 0x08000000, 0x08010000,
                                 0x08010000, 0x8000, 0}),
    [](const auto& info) { return std::string(info.param.family == 0 ? "lks" : "cpt"); });

// The chip in the project equals the one already selected, so a load that skipped the selection
// for an unchanged part would leave out its effects.
TEST_F(ProjectFile, loadingTheSameChipAgainStillRunsTheChipChange) {
    Prepare("FG8190Sxx");
    const std::string path = Save();
    // Counted after the save, so the selection line that Prepare caused is not included.
    const auto before = lines().size();
    LoadProject(*app, path);
    int selected = 0;
    for (auto i = before; i < lines().size(); ++i)
        selected += lines()[i].find("has been selected!") != std::string::npos;
    // Exactly one: 0 would mean that the change was skipped, 2 that it ran twice.
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(app->state.fileLoaded);
}

// Rows name the project their chip's image came from, and none once anything else has
// changed the image: an object file, a file loaded over it, the data area, another part.
TEST_F(ProjectFile, theImageNamesItsProjectUntilSomethingElseChangesIt) {
    Prepare("LKS32MC088C8Tx");
    const std::string path = Save();
    EXPECT_EQ(app->loadedFile.project, "");  // saving an object file's image makes it no project's
    const auto atStart = [] { return std::uint32_t{0}; };
    // The actions reuse the files Prepare wrote, and each starts from a newly loaded project, so
    // their order does not matter.
    std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"an object file", [&] { OpenObjectFile(*app, dir.file("firmware.bin"), atStart); }},
        {"a file over it", [&] { LoadMoreObjectFile(*app, dir.file("firmware.bin"), atStart); }},
    };
    // Prepare writes nvm.bin only for parts with a data area, hence the same condition.
    if (app->chip.NvmSize > 0) changes.push_back({"the data area", [&] { LoadNvmDataFile(*app, dir.file("nvm.bin")); }});
    changes.push_back({"another part", [&] { SelectPart("FG8190Sxx"); }});
    for (const auto& [what, change] : changes) {
        ASSERT_EQ(LoadProject(*app, path).result, kProjectOk) << what;
        // Without this check the empty name expected after the change would also pass if the load
        // had never set it.
        EXPECT_EQ(app->loadedFile.project, path) << what;
        change();
        EXPECT_EQ(app->loadedFile.project, "") << what;
    }
}

struct Damage {
    const char* name;
    std::ptrdiff_t offset;  // from the start, or from the end when negative
    int result;
};

class ProjectDamage : public ProjectFile, public ::testing::WithParamInterface<Damage> {};

// One flipped bit has to give the result listed, first from reading alone and then from a full
// load.
TEST_P(ProjectDamage, isDetectedAndChangesNothing) {
    const Damage& damage = GetParam();
    Prepare("LKS32MC088C8Tx");
    std::string bytes = testing::TempDir::read(Save());
    // Negative offsets count back from the end: -1 is the last byte, and -258 in a file of 70326
    // bytes is offset 70068.
    const std::size_t at = damage.offset >= 0 ? static_cast<std::size_t>(damage.offset)
                                              : bytes.size() - static_cast<std::size_t>(-damage.offset);
    // XOR changes the byte whatever it held, which writing a fixed value could not promise.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    const std::string path = dir.write("damaged.qdx", bytes);
    EXPECT_EQ(ReadProjectFile(path).result, damage.result);

    // A different setup is running; a failed load must leave it exactly as it is.
    SelectPart("SC32F5264LF1G");
    // Set by hand, so that a failed load which cleared the flag would be noticed at the end.
    app->state.fileLoaded = true;
    // Full copies, not references, because the load under test works on the same images.
    const auto flashBefore = app->images.MainFlashImage;
    const auto nvmBefore = app->images.NvmImage;
    const LoadedFile fileBefore = app->loadedFile;
    const TargetChip chipBefore = app->chip;
    const ProjectLoad load = LoadProject(*app, path);
    EXPECT_EQ(load.result, damage.result);
    // Loading only returns the outcome; this call puts it in the panel and the prompt, which are
    // checked below.
    ShowProjectOutcome(*app, load);
    // A project that loads replaces the running setup, so the checks for an untouched one apply to
    // failures only.
    if (damage.result == kProjectOk) return;
    EXPECT_EQ(lastLine(), std::string("> 14:03:22 ") + ProjectResultText(damage.result));
    EXPECT_EQ(fakes.prompts.shown.back().text, ProjectResultText(damage.result));
    EXPECT_EQ(app->chip.PartName, chipBefore.PartName);
    EXPECT_EQ(app->chip.FlashKB, chipBefore.FlashKB);
    EXPECT_EQ(app->loadedFile.fileChecksum, fileBefore.fileChecksum);
    EXPECT_TRUE(app->images.MainFlashImage == flashBefore);
    EXPECT_TRUE(app->images.NvmImage == nvmBefore);
    EXPECT_TRUE(app->state.fileLoaded);
}

// Lets the test framework print the case name instead of the raw bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// Offset 30 falls in the part name field, 24 to 43, and 3440 in the flash data. With 65536 bytes
// of flash the EEP tag is at 3435 + 65536 + 64 = 69035, the same position as mfmEnd in the golden
// test. The last byte is not covered by the checksum, so changing it still gives a project that
// loads.
INSTANTIATE_TEST_SUITE_P(Project, ProjectDamage,
                         ::testing::Values(Damage{"magic", 0, kProjectNotDunmor},
                                           Damage{"partName", 30, kProjectBadChecksum},
                                           // A wrong tag leaves its section unread, so the
                                           // tags after it fail too: the last one decides.
                                           Damage{"cfgTag", 2403, kProjectBadEep},
                                           Damage{"mfmTag", 3431, kProjectBadEep},
                                           Damage{"mfmData", 3440, kProjectBadChecksum},
                                           Damage{"eepTag", 3435 + 65536 + 64, kProjectBadEep},
                                           Damage{"checksum", -258, kProjectBadChecksum},
                                           Damage{"trailingRandom", -1, kProjectOk}),
                         [](const auto& info) { return std::string(info.param.name); });

// A project whose image no longer matches the checksums it carries (altered, its file
// sum mended) would have the programmers check chips against sums the image has not.
TEST_F(ProjectFile, storedChecksumsThatAreNotTheImagesAreDamage) {
    Prepare("LKS32MC088C8Tx");
    const ProjectRead saved = ReadProjectFile(Save());
    ASSERT_EQ(saved.result, kProjectOk);
    // The sums inside the stand-alone record cannot be changed in place: the record is decoded
    // from the block, altered and encoded back into it.
    const auto withSums = [](ProjectContents& c, auto change) {
        OfflineRecord record = ReadOfflineRecord(c.configBlock.data());
        change(record.block.sums);
        WriteOfflineRecord(record, c.configBlock.data());
    };
    // The unchanged row is the control: it shows that taking a project apart and composing it
    // again does no harm, so the failures in the other rows come from their one change. Header and
    // record each carry sums, and either set being wrong must be enough to refuse the file.
    const struct {
        const char* name;
        std::function<void(ProjectContents&)> change;
        int result;
    } cases[] = {
        {"unchanged", [](ProjectContents&) {}, kProjectOk},
        {"flashByte", [](ProjectContents& c) { c.flash[0x100] ^= 0x01; }, kProjectBadChecksum},
        {"nvmByte", [](ProjectContents& c) { c.nvm[3] ^= 0x01; }, kProjectBadChecksum},
        {"headerFlashCrc", [](ProjectContents& c) { ++c.flashCrc; }, kProjectBadChecksum},
        {"headerFlashAcc32", [](ProjectContents& c) { ++c.flashAcc32; }, kProjectBadChecksum},
        {"headerNvmAcc", [](ProjectContents& c) { ++c.nvmAcc; }, kProjectBadChecksum},
        {"recordFlashAcc", [&](ProjectContents& c) { withSums(c, [](ImageChecksums& s) { ++s.flashAcc; }); },
         kProjectBadChecksum},
        {"recordNvmCrc", [&](ProjectContents& c) { withSums(c, [](ImageChecksums& s) { ++s.nvmCrc; }); },
         kProjectBadChecksum},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each row keeps one row's damage out of the next.
        ProjectContents contents = saved.contents;
        c.change(contents);
        testing::FakeRandom random;
        const std::string path =
            dir.write("altered.qdx", ComposeProjectBytes(contents, [&random] { return random.nextByte(); }));
        testing::FakePlatform other;
        // FormShow is not called, so the load is tested on an application whose window was never
        // shown.
        auto fresh = std::make_unique<App>(other.platform);
        const ProjectLoad load = LoadProject(*fresh, path);
        EXPECT_EQ(load.result, c.result);
        EXPECT_EQ(fresh->state.fileLoaded, c.result == kProjectOk);
        if (c.result != kProjectOk) {
            EXPECT_EQ(load.message, "Project File Data Has Been Corrupted!");
        }
    }
}

// Every switch a project stores is as it was saved once it is loaded: gathered again for
// the next command, the settings the programmers receive are the saved ones.
TEST_F(ProjectFile, everyStoredSwitchComesBackAsSaved) {
    for (const char* part : {"LKS32MC088C8Tx", "SC32F5264LF1G", "FG8190Sxx", "CPT2816QN24-A1"}) {
        SCOPED_TRACE(part);
        Prepare(part);
        MainForm& m = app->main;
        // Non-blank NVM data loaded, yet its programming switched off: per-chip calibration
        // data in the chips must stay.
        m.ChkBoxNVM.setChecked(false);
        m.CheckBoxOpt.setChecked(true);
        m.ChkBoxDpFS.setChecked(false);
        m.SNOrderChk.setChecked(false);
        m.ChkBoxVDD.setChecked(false);
        m.CheckBoxRun.setChecked(true);
        m.ChkBoxRunSHT.setChecked(true);
        m.ChkBoxBlkEr.setChecked(true);
        m.ChkBoxEnWDT.setChecked(true);
        m.RadioGrpRST.setItemIndex(2);
        m.RadioGpVolt.setItemIndex(0);
        // Prepare has gathered already, but before the switches above were changed.
        GatherProgrammingSettings(*app);
        const ProgrammingSettings saved = app->settings;
        const std::string path = Save();

        testing::FakePlatform other;
        auto fresh = LoadInFreshApp(path, other);
        ASSERT_TRUE(fresh->state.fileLoaded);
        EXPECT_FALSE(fresh->main.ChkBoxNVM.checked());
        // The settings are built again from the controls. A load that filled in only the settings
        // and left the controls alone would lose its values at this point and fail below.
        GatherProgrammingSettings(*fresh);
        const ProgrammingSettings& loaded = fresh->settings;
        EXPECT_EQ(loaded.nvmWrite, 0);
        EXPECT_EQ(loaded.optionWrite, saved.optionWrite);
        EXPECT_EQ(loaded.memoryFlags, saved.memoryFlags);
        EXPECT_EQ(loaded.snFlags, saved.snFlags);
        EXPECT_EQ(loaded.interfaceFlags, saved.interfaceFlags);
        EXPECT_EQ(loaded.powerFlags, saved.powerFlags);
        EXPECT_EQ(loaded.checkFlags, saved.checkFlags);
        EXPECT_EQ(loaded.autoDetect, saved.autoDetect);
        EXPECT_EQ(loaded.snEnabled, saved.snEnabled);
        EXPECT_EQ(loaded.snValue, saved.snValue);
        // The NVM data itself still comes back, for a later run that switches it on.
        EXPECT_TRUE(std::equal(app->images.NvmImage.begin(), app->images.NvmImage.begin() + app->chip.NvmSize,
                               fresh->images.NvmImage.begin()));
    }
}

// The sums a project carries are those of its image for every part the catalogue holds,
// so none of them loads as damaged.
TEST_F(ProjectFile, everyPartsProjectLoadsBackWhole) {
    for (const FamilyInfo& family : AllFamilies()) {
        for (const char* part : family.parts) {
            SCOPED_TRACE(part);
            // One application goes through all parts in turn, so whatever the previous part left
            // behind must not end up in the next project.
            Prepare(part);
            testing::FakePlatform other;
            auto fresh = LoadInFreshApp(Save(), other);
            // EXPECT, not ASSERT, so one failing part does not hide the results of the rest.
            EXPECT_TRUE(fresh->state.fileLoaded);
        }
    }
}

// Adding a file to the image of a project saved with NVM programming off leaves the data
// area as it was, and so its switch: the chips' own NVM stays.
TEST_F(ProjectFile, loadingMoreIntoAProjectWithNvmOffKeepsItOff) {
    for (const char* part : {"LKS32MC088C8Tx", "SC32F5264LF1G"}) {
        SCOPED_TRACE(part);
        Prepare(part);
        // The settings are not gathered by hand after this change, so the save itself has to pick
        // up the switch.
        app->main.ChkBoxNVM.setChecked(false);
        testing::FakePlatform other;
        auto fresh = LoadInFreshApp(Save(), other);
        ASSERT_TRUE(fresh->state.fileLoaded);
        // The patch covers 0x4000 to 0x400F, above the firmware that ends at 0x2FFF, and does not
        // reach the data area.
        const ObjectLoad more = LoadMoreObjectFile(*fresh, dir.write("patch.bin", std::string(16, '\x5A')),
                                                   [] { return std::uint32_t{0x4000}; });
        ASSERT_TRUE(more.loaded);
        EXPECT_FALSE(fresh->main.ChkBoxNVM.checked());
        GatherProgrammingSettings(*fresh);
        EXPECT_EQ(fresh->settings.nvmWrite, 0);
    }
}

TEST_F(ProjectFile, shortFileIsCorrupted) {
    Prepare("LKS32MC088C8Tx");
    const std::string bytes = testing::TempDir::read(Save());
    // For this part the cuts fall in the header, in the CFG section between 2403 and 3431, and in
    // the data behind the EEP tag.
    for (std::size_t keep : {std::size_t{100}, std::size_t{3000}, bytes.size() - 300}) {
        const int result = ReadProjectFile(dir.write("short.qdx", bytes.substr(0, keep))).result;
        EXPECT_NE(result, kProjectOk) << keep;
        // The opening letters survive every cut, so the file must still be known as a project,
        // only a broken one.
        EXPECT_NE(result, kProjectNotDunmor) << keep;
    }
}

// The file checksum is not mended after these edits. Getting the error of the section and not the
// checksum error shows that the sizes are judged first, before anything is read by them.
TEST_F(ProjectFile, sizesNoImageHoldsAreRefusedBeforeTheSections) {
    Prepare("FG8190Sxx");
    std::string bytes = testing::TempDir::read(Save());
    std::string huge = bytes;
    // The size is stored low byte first from 258, so offset 261 is its top byte and 0x10 there
    // adds 0x10000000.
    huge[258 + 3] = 0x10;  // F of 256 MiB
    EXPECT_EQ(ReadProjectFile(dir.write("huge.qdx", huge)).result, kProjectBadMfm);
    std::string bigNvm = bytes;
    bigNvm[262 + 1] = 0x20;  // N of 8 KiB
    EXPECT_EQ(ReadProjectFile(dir.write("nvm.qdx", bigNvm)).result, kProjectBadEep);
}

TEST_F(ProjectFile, twoSavesDifferButLoadAlike) {
    Prepare("SC32F5264LF1G");
    const std::string one = testing::TempDir::read(Save("one.qdx"));
    const std::string two = testing::TempDir::read(Save("two.qdx"));
    // The random bytes move on between the two saves, so the files differ although the setup is
    // the same. Comparing two saved files therefore says nothing about their setups; their
    // contents must be parsed.
    EXPECT_NE(one, two);
    const ProjectRead first = ReadProjectFile(dir.file("one.qdx"));
    const ProjectRead second = ReadProjectFile(dir.file("two.qdx"));
    EXPECT_EQ(first.result, kProjectOk);
    EXPECT_EQ(second.result, kProjectOk);
    EXPECT_EQ(first.contents.flash, second.contents.flash);
    EXPECT_EQ(first.contents.nvm, second.contents.nvm);
}

TEST_F(ProjectFile, longNamesAreCutToTheirFields) {
    Prepare("FG8190Sxx");
    // 26 letters for a field of 20: the name is cut after T and fills the field with no closing
    // zero, so a reader must stop at the field width.
    app->chip.PartName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // 64 characters are cut to 48, which also removes the extension.
    app->loadedFile.fileName = std::string(60, 'f') + ".bin";
    const ProjectRead read = ReadProjectFile(Save());
    EXPECT_EQ(read.contents.partName, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(read.contents.loadedFile.fileName, std::string(48, 'f'));
}

TEST_F(ProjectFile, quietLoadsReportInThePanelOnly) {
    app->state.quietProjectLoad = true;
    const ProjectLoad junk = LoadProject(*app, dir.write("junk.qdx", "not a project at all"));
    ShowProjectOutcome(*app, junk);
    // opened tells only that the file could be read; whether it is a project is told by result.
    EXPECT_TRUE(junk.opened);
    EXPECT_EQ(junk.result, kProjectNotDunmor);
    EXPECT_EQ(lastLine(), "> 14:03:22 Not Valid Dunmor Project File!");
    EXPECT_TRUE(fakes.prompts.shown.empty());

    // A file that cannot be opened is an error box even in quiet mode.
    const ProjectLoad absent = LoadProject(*app, dir.file("absent.qdx"));
    ShowProjectOutcome(*app, absent);
    EXPECT_FALSE(absent.opened);
    // One prompt in total: the absent file added it, and the junk file before it added none.
    ASSERT_EQ(fakes.prompts.shown.size(), 1u);
    EXPECT_EQ(fakes.prompts.shown[0].kind, "error");
}

TEST_F(ProjectFile, saveNeedsAChipAndAFile) {
    // No file choice is queued for either click, as both must end before a file is asked for. The
    // first lacks a chip, the second only the object file.
    app->main.SavetoProjectFile1.click();
    SelectPart("FG8190Sxx");
    app->main.SavetoProjectFile1.click();
    ASSERT_EQ(fakes.prompts.shown.size(), 2u);
    EXPECT_EQ(fakes.prompts.shown[0].text, "未选择芯片型号！");
    EXPECT_EQ(fakes.prompts.shown[1].text, "未加载目标文件！");
}

TEST_F(ProjectFile, scProjectKeepsItsDataAreaAndFlags) {
    Prepare("SC32F5264LF1G");
    app->main.ChkBoxSNDP.setChecked(true);
    const std::string path = Save();
    const ProjectRead read = ReadProjectFile(path);
    EXPECT_EQ(read.contents.nvm.size(), 512u);
    // Bit 0 of the project flags carries the ChkBoxSNDP switch set above.
    EXPECT_EQ(read.contents.projectFlags & 0x01, 0x01);
    testing::FakePlatform other;
    auto loaded = LoadInFreshApp(path, other);
    EXPECT_EQ(loaded->chip.NvmSize, 512);
    EXPECT_EQ(loaded->images.NvmImage[511], 511 & 0xFF);
    EXPECT_TRUE(loaded->main.ChkBoxSNDP.checked());
    // Prepare entered the number as hexadecimal text, but with ChkBoxSNDP on the loaded value is
    // written in decimal.
    EXPECT_EQ(loaded->main.SNEdit1.text(), "4660");  // 0x1234 in decimal
}

}  // namespace
}  // namespace tavrel
