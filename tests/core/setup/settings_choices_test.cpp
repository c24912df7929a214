// The settings a station set up without forms gathers are those the desktop gathers from
// its controls after the same part, files or project: the command line sends what the
// window would, byte for byte.

#include "setup/settings_choices.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "fakes.h"
#include "images/file_io.h"
#include "setup/object_loading.h"
#include "setup/part_setup.h"
#include "setup/project_setup.h"
#include "shell/app.h"
#include "shell/chip_selection.h"
#include "shell/object_file_commands.h"
#include "shell/project_commands.h"
#include "shell/settings_panel.h"
#include "shell/startup.h"
#include "temp_dir.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

using testing::FakePlatform;
using testing::TempDir;

// Sets up a Desk, which has the window, and a Bench, which has only a Station and its choices, by
// the same loads, and compares them. Choices and panel are compared right after the load; Gathered
// then writes controls or choices into the settings, and Describe turns those into one line of
// text. The project tests first have a third station write a file with altered settings for both
// to load. The last test calls GatherSettings alone and looks at what a failure leaves behind.
std::string Describe(const ProgrammingSettings& s) {
    // Only what is printed here is compared, so a new setting needs a place in the format and an
    // argument at the same position.
    return Printf("sn %02X if %02X pw %02X mem %02X chk %02X up %u down %u in %u out %u auto %02X run %u "
                  "limit %02X/%u snOn %02X size %u inc %u addr %08X value %08X nvm %u opt %u",
                  s.snFlags, s.interfaceFlags, s.powerFlags, s.memoryFlags, s.checkFlags, s.powerUpTime,
                  s.powerDownTime, s.chipInTime, s.chipOutTime, s.autoDetect, s.runTime, s.countLimitOn,
                  s.countLimit, s.snEnabled, s.snSize, s.snIncrement, s.snAddress, s.snValue, s.nvmWrite,
                  s.optionWrite);
}

std::string PanelText(const MessagePanel& panel) {
    std::string text;
    for (const auto& line : panel.lines()) text += std::string(line) + "\n";
    return text;
}

// The desktop: the App with its forms, started as the command line used to start it.
struct Desk {
    FakePlatform fakes;
    // Built from the fakes above it, which must therefore be declared first and outlive the App.
    std::unique_ptr<App> app = std::make_unique<App>(fakes.platform);
    Desk() { ApplyStartupDefaults(*app); }
    std::string Gathered() {
        // This overwrites the settings from the controls, so a test that wants them as loaded has
        // to look before calling it.
        GatherProgrammingSettings(*app);
        return Describe(app->settings);
    }
};

// The same station without forms: the choices beside it are all it has of a window.
struct Bench {
    FakePlatform fakes;
    std::unique_ptr<Station> station = std::make_unique<Station>(fakes.platform);
    SettingsChoices choices;
    Bench() { ApplyStationDefaults(*station); }
    std::string Gathered() {
        // The choices are passed to be changed as well as read: a count limit without a count
        // comes back unticked. Comparisons of the choices therefore stand before this call.
        GatherSettings(station->settings, choices, station->chip);
        return Describe(station->settings);
    }
};

// A program at the flash start, whichever part; and a CPT file that carries option bytes.
std::string BinAtFlashStart(TempDir& dir) {
    std::string bytes(256, '\0');
    // The factor 7 is odd, so the 256 bytes take each value once: i = 36 gives 255 and i = 37
    // gives 262, stored as 6.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return dir.write("app.bin", bytes);
}
const BinOffsetSource kAtFlashStart = [] { return std::optional<std::uint32_t>(0); };
std::string CptHexWithOptionBytes(TempDir& dir) {
    // Each Intel HEX record ends in a checksum that brings the sum of its bytes to zero modulo
    // 256, so changing a data byte means changing the record's last byte too.
    return dir.write("app.hex",
                     ":020000040800F2\r\n:0400000001020304F2\r\n:020000040801F1\r\n"
                     ":10000000A55AFFFFFFFFFFFF0F0FF0F0FFFF0000FB\r\n:00000001FF\r\n");
}
// NVM data that is not blank, as an SC or LKS data file.
std::string NvmHex() { return ":10000000112233445566778899AABBCCDDEEFF0078\n:00000001FF\n"; }

struct LoadCase {
    const char* part;
    // A function and not a path, because the folder to write into exists only once the test runs.
    std::string (*file)(TempDir&);
    bool nvmFile;  // also an NVM data file
};

class AfterLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(AfterLoad, formFreeSettingsAreThoseTheWindowGathers) {
    const LoadCase& c = GetParam();
    TempDir dir;
    const std::string file = c.file(dir);
    // Written for all cases, but loaded only where the case asks for it.
    const std::string nvm = dir.write("nvm.hex", NvmHex());
    Desk desk;
    Bench bench;
    ASSERT_TRUE(ChoosePartNamed(*desk.app, c.part));
    ASSERT_TRUE(ChoosePartNamed(*bench.station, bench.choices, c.part));
    ASSERT_TRUE(OpenObjectFile(*desk.app, file, kAtFlashStart).loaded);
    ASSERT_TRUE(OpenObjectFile(*bench.station, bench.choices, file, kAtFlashStart).loaded);
    if (c.nvmFile) {
        ASSERT_TRUE(LoadNvmDataFile(*desk.app, nvm).loaded);
        ASSERT_TRUE(LoadNvmDataFile(*bench.station, bench.choices, nvm).loaded);
    }
    // Compared before gathering, which may change the choices; this way a difference points to the
    // load.
    EXPECT_EQ(bench.choices, ChoicesShown(desk.app->main));
    // Both sides gather within this one comparison, each into its own settings, so the order of
    // the two calls does not matter.
    EXPECT_EQ(bench.Gathered(), desk.Gathered());
    EXPECT_EQ(PanelText(bench.station->panel), PanelText(desk.app->panel));
    EXPECT_EQ(bench.station->recordChipName, desk.app->recordChipName);
    EXPECT_EQ(bench.station->recordProductName, desk.app->recordProductName);
    EXPECT_EQ(bench.station->chip.OptionDataLength, desk.app->chip.OptionDataLength);
    EXPECT_EQ(bench.station->checksums.nvmCrc, desk.app->checksums.nvmCrc);
    // Compared by hand with ==, so a difference fails without the images being printed.
    EXPECT_TRUE(bench.station->images.OptionImage == desk.app->images.OptionImage);
}

INSTANTIATE_TEST_SUITE_P(Families, AfterLoad,
                         ::testing::Values(LoadCase{"LKS32MC088C6Tx", BinAtFlashStart, false},
                                           LoadCase{"LKS32MC089R8Qx", BinAtFlashStart, true},
                                           LoadCase{"CPT2816QN24-A1", CptHexWithOptionBytes, false},
                                           LoadCase{"CPT2816SP16-A3", BinAtFlashStart, false},
                                           LoadCase{"FG8190Sxx", BinAtFlashStart, false},
                                           LoadCase{"SC32F5232JV1G", BinAtFlashStart, false},
                                           LoadCase{"SC32F58128xxx", BinAtFlashStart, true}));

// A project as an engineer's tool or an older build may have written it: settings the
// window cannot show as they are, switches with other values than its own.
struct ProjectCase {
    // Becomes the end of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    const char* part;
    // Handed to ComposeProjectFile as it stands, without asking the maker's choices.
    std::uint8_t flags;
    // Changes the settings just before the file is composed, so values no control offers can get
    // into it.
    std::function<void(ProgrammingSettings&)> alter;
};

class AfterProjectLoad : public ::testing::TestWithParam<ProjectCase> {};

TEST_P(AfterProjectLoad, formFreeSettingsAreThoseTheWindowShowsAndGathers) {
    const ProjectCase& c = GetParam();
    TempDir dir;
    const std::string project = dir.file("line.qdx");
    {
        // The block ends the maker's life before the file is loaded, so nothing but the file
        // passes its settings on.
        Bench maker;
        ASSERT_TRUE(ChoosePartNamed(*maker.station, maker.choices, c.part));
        ASSERT_TRUE(OpenObjectFile(*maker.station, maker.choices, BinAtFlashStart(dir), kAtFlashStart).loaded);
        // Called for its effect, the text being dropped: the choices go into the settings first.
        // Gathering after the alteration would overwrite the altered values.
        maker.Gathered();
        c.alter(maker.station->settings);
        std::string error;
        ASSERT_TRUE(ReplaceFile(project, ComposeProjectFile(*maker.station, maker.station->chip.ModelCode, c.flags),
                                error))
            << error;
    }
    Desk desk;
    Bench bench;
    ASSERT_EQ(LoadProject(*desk.app, project).result, kProjectOk);
    ASSERT_EQ(LoadProject(*bench.station, bench.choices, project).result, kProjectOk);
    // What `project show` prints, then what every command sends.
    EXPECT_EQ(Describe(bench.station->settings), Describe(desk.app->settings));
    // Still before gathering, so this shows how the load fitted values the window cannot display
    // into choices.
    EXPECT_EQ(bench.choices, ChoicesShown(desk.app->main));
    EXPECT_EQ(PanelText(bench.station->panel), PanelText(desk.app->panel));
    EXPECT_EQ(bench.Gathered(), desk.Gathered());
    // The flags come from the choices on one side and from the controls on the other. They are
    // compared last, after gathering has had its chance to change either.
    EXPECT_EQ(ComposeProjectFlags(*bench.station, bench.choices), ComposeProjectFlags(*desk.app));
}

INSTANTIATE_TEST_SUITE_P(
    Projects, AfterProjectLoad,
    ::testing::Values(
        ProjectCase{"asMade", "FG8190Sxx", 0x04, [](ProgrammingSettings&) {}},
        ProjectCase{"timesOutsideTheSpins", "LKS32MC088C6Tx", 0x04,
                    [](ProgrammingSettings& s) {
                        // Set directly in the settings, these times pass no spin that would hold
                        // them to its range.
                        s.chipInTime = 3;
                        s.chipOutTime = 200;
                        s.powerDownTime = 0;
                        s.runTime = 500;
                    }},
        ProjectCase{"groupChoicesNotOffered", "CPT2816QN24-A1", 0x20,
                    [](ProgrammingSettings& s) {
                        s.interfaceFlags = 0x23;
                        s.powerFlags = 0x97;
                    }},
        ProjectCase{"countLimitOnWithoutACount", "FG8190Sxx", 0x00,
                    [](ProgrammingSettings& s) {
                        // On, but with a count of 0: the combination that gathering turns off, so
                        // the settings agree before it and must agree again after it.
                        s.countLimitOn = 0x0F;
                        s.countLimit = 0;
                    }},
        ProjectCase{"oddSwitchValues", "SC32F5232JV1G", 0x01,
                    [](ProgrammingSettings& s) {
                        s.countLimitOn = 0x05;
                        s.countLimit = 2000000000;
                        s.snEnabled = 0x01;
                        // This is 4294967294, above the signed 32-bit limit of 2147483647, so a
                        // conversion through a signed number on one side only would show.
                        s.snValue = 0xFFFFFFFE;
                        s.snIncrement = 0x1234;
                        s.snAddress = 0x08001000;
                    }},
        ProjectCase{"countOffButKept", "LKS32MC089R8Qx", 0x05,
                    [](ProgrammingSettings& s) {
                        // The limit is off while a count of 9 remains, and both sides must treat
                        // that leftover count alike.
                        s.countLimitOn = 0;
                        s.countLimit = 9;
                        s.memoryFlags = 0x12;
                        s.checkFlags = 0x81;
                        s.autoDetect = 0x0F;
                    }},
        ProjectCase{"variantA3WithWatchdog", "CPT2816SP16-A3", 0x08 | 0x20,
                    [](ProgrammingSettings& s) { s.memoryFlags = 0x10; }}),
    [](const ::testing::TestParamInfo<ProjectCase>& info) { return std::string(info.param.name); });

// A serial-number text that does not read names its field; what was gathered before it
// stays gathered, and the count box has unticked already.
TEST(GatherSettings, aBadSerialTextNamesItsFieldAfterTheFieldsBeforeIt) {
    SettingsChoices choices;
    // Ticked without setting a count, so gathering has to untick it before it comes to the serial
    // numbers.
    choices.countLimitOn = true;
    // Begins with digits but is not a number as a whole, so reading only the leading 12 would miss
    // the error.
    choices.serialStart = "12x";
    ProgrammingSettings settings;
    try {
        GatherSettings(settings, choices, TargetChip{});
        // Reached only if nothing was thrown; it ends the test, so the checks after the catch do
        // not run.
        FAIL() << "no error";
    } catch (const SerialTextError& error) {
        EXPECT_EQ(error.field, SerialField::Start);
        EXPECT_NE(std::string(error.what()).find(SerialFieldLabel(SerialField::Start)), std::string::npos);
    }
    // The increment is read before the start number, so it is already stored when the start number
    // fails.
    EXPECT_EQ(settings.snIncrement, 1);
    // The change was made in the caller's own choices and is not taken back by the exception.
    EXPECT_FALSE(choices.countLimitOn);
    EXPECT_EQ(settings.countLimitOn, 0);
}

}  // namespace
}  // namespace tavrel
