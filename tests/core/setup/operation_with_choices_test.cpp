// An operation started from choices sends the programmers what the window's command sends
// from its controls, whether it gathers the settings before its checks, after them or not
// at all; a serial-number text that is not a number starts nothing.

#include "setup/operation_with_choices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fakes.h"
#include "setup/object_loading.h"
#include "setup/part_setup.h"
#include "shell/app.h"
#include "shell/chip_selection.h"
#include "shell/commands.h"
#include "shell/object_file_commands.h"
#include "shell/startup.h"
#include "temp_dir.h"

namespace tavrel {
namespace {

using testing::FakePlatform;
using testing::TempDir;

// Prepares two stations alike, one inside an App with its window and one bare with a
// SettingsChoices beside it, then starts the same operation on each. Part, object file,
// serial-number settings and an identified channel 1 are all in place on both sides before either
// start. What counts is the bytes written to the first fake port, then the panel text and the busy
// mark.
const BinOffsetSource kAtFlashStart = [] { return std::optional<std::uint32_t>(0); };

std::string Program(TempDir& dir) {
    std::string bytes(512, '\0');
    // The factor is odd, so 256 neighbouring bytes all differ: 5, 18, 31 and so on, with i = 20
    // giving 265, stored as 9. A shifted or swapped byte in what is sent therefore shows.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + 5);
    return dir.write("app.bin", bytes);
}

// Channel 1's box answered the search.
void ReadyOnChannelOne(Station& station, FakePlatform& fakes) {
    // The state a search would leave is set by hand; index 0 is channel 1.
    fakes.ports[0].open("/dev/ttyVCP0");
    station.channels[0].identified = true;
    station.state.channelCount = 4;
}

std::string PanelText(const MessagePanel& panel) {
    std::string text;
    for (const auto& line : panel.lines()) text += std::string(line) + "\n";
    return text;
}

class StartedFromChoices : public ::testing::TestWithParam<Operation> {};

TEST_P(StartedFromChoices, sendWhatTheWindowsCommandSends) {
    TempDir dir;
    const std::string file = Program(dir);
    // Declared before the App that is built on its platform, so it is destroyed after it.
    FakePlatform deskFakes;
    auto app = std::make_unique<App>(deskFakes.platform);
    ApplyStartupDefaults(*app);
    ASSERT_TRUE(ChoosePartNamed(*app, "FG8190Sxx"));
    ASSERT_TRUE(OpenObjectFile(*app, file, kAtFlashStart).loaded);
    // Serial numbers on, at the end of the flash: the download and auto carry them.
    app->main.CheckBoxSN.setChecked(true);
    app->main.AddrEdit.setText("0x0800FFF0");
    ReadyOnChannelOne(*app, deskFakes);

    FakePlatform benchFakes;
    auto station = std::make_unique<Station>(benchFakes.platform);
    SettingsChoices choices;
    ApplyStationDefaults(*station);
    ASSERT_TRUE(ChoosePartNamed(*station, choices, "FG8190Sxx"));
    ASSERT_TRUE(OpenObjectFile(*station, choices, file, kAtFlashStart).loaded);
    choices.serialNumbers = true;
    choices.serialAddress = "0x0800FFF0";
    // Here the setting is switched on beside the choice, and the station gets a serial-number
    // source working on its own settings. The station holds only a pointer to it, so the source
    // has to live through the start below.
    station->settings.snEnabled = Switch(true);
    StationSerialNumbers serials(station->settings);
    station->serialNumbers = &serials;
    ReadyOnChannelOne(*station, benchFakes);

    StartFromWindow(*app, GetParam());
    StartWithChoices(*station, GetParam(), choices);

    // Two refusals would also write equal bytes, namely none, so the window's side must have sent
    // something. On failure the panel and the last prompt, if there was one, tell why it did not.
    EXPECT_FALSE(deskFakes.ports[0].written.empty()) << PanelText(app->panel) << (deskFakes.prompts.shown.empty() ? "" : deskFakes.prompts.shown.back().text);
    EXPECT_EQ(benchFakes.ports[0].written, deskFakes.ports[0].written);
    EXPECT_EQ(PanelText(station->panel), PanelText(app->panel));
    EXPECT_EQ(station->channels[0].busy, app->channels[0].busy);
}

INSTANTIATE_TEST_SUITE_P(Operations, StartedFromChoices,
                         ::testing::Values(Operation::Download, Operation::Auto, Operation::Verify,
                                           Operation::ReadFlash, Operation::BlankCheck, Operation::ReadId));

TEST(StartWithChoices, aSerialTextThatIsNoNumberStartsNothing) {
    TempDir dir;
    FakePlatform fakes;
    auto station = std::make_unique<Station>(fakes.platform);
    SettingsChoices choices;
    ApplyStationDefaults(*station);
    ASSERT_TRUE(ChoosePartNamed(*station, choices, "FG8190Sxx"));
    ASSERT_TRUE(OpenObjectFile(*station, choices, Program(dir), kAtFlashStart).loaded);
    ReadyOnChannelOne(*station, fakes);
    // The second round also shows that the first refusal left the station as it was.
    for (const Operation operation : {Operation::Auto, Operation::ReadFlash}) {
        choices.serialIncrement = "0xZZ";
        // The exception has to come before the first byte is sent and before the channel is marked
        // busy, as the next two checks ask.
        EXPECT_THROW(StartWithChoices(*station, operation, choices), SerialTextError);
        EXPECT_TRUE(fakes.ports[0].written.empty());
        EXPECT_FALSE(station->channels[0].busy);
    }
}

}  // namespace
}  // namespace tavrel
