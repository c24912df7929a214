// The names settings are set by from outside the window are the main window's controls,
// and setting one without the window does what setting the control does.

#include "setup/setting_names.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
#include "text/integer_text.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

using testing::FakePlatform;
using testing::TempDir;

// Holds the table of setting names against the controls of a MainForm, then makes projects in two
// ways and compares them. WithTheWindow sets controls through SetControl, WithoutTheWindow calls
// ApplyNamedSetting on a Station and its choices, and both start from the same part, file and
// ordered list of settings. Each stops at the first refusal, or else saves and collects the file's
// bytes, the panel and the prompts in a Made. The two Made values must be equal, messages
// included.
SettingKind KindOf(ControlKind kind) {
    switch (kind) {
    case ControlKind::CheckBox: return SettingKind::Box;
    case ControlKind::Edit: return SettingKind::Text;
    case ControlKind::RadioGroup: return SettingKind::Choice;
    case ControlKind::SpinEdit: return SettingKind::Number;
    // Other controls need a table entry as well, of kind None, because the first test looks up an
    // entry for each control of the form.
    default: return SettingKind::None;
    }
}

// The sizes are compared before the names: with equal counts and each control found, a name in the
// table that has no control would show as a wrong count.
TEST(SettingNames, areTheMainWindowsControlsWithTheirKindsAndRanges) {
    const MainForm main;
    ASSERT_EQ(SettingNames().size(), main.controls().size());
    for (const Control* control : main.controls()) {
        SCOPED_TRACE(control->name());
        const SettingName* entry = FindSettingName(control->name());
        // Fatal, since the entry is dereferenced from here on.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->kind, KindOf(control->kind()));
        // The cast gives null for other kinds of control, so the range is compared for spins
        // alone.
        if (const auto* spin = dynamic_cast<const SpinEdit*>(control)) {
            EXPECT_EQ(entry->minimum, spin->minimum());
            EXPECT_EQ(entry->maximum, spin->maximum());
        }
        if (const auto* group = dynamic_cast<const RadioGroup*>(control)) {
            EXPECT_EQ(entry->caption, group->caption());
            EXPECT_EQ(entry->items, std::vector<std::string_view>(group->items().begin(), group->items().end()));
            // The maximum is the last index, not the count: three items give 2.
            EXPECT_EQ(entry->maximum, static_cast<int>(group->items().size()) - 1);
        }
    }
    // A new window shows the choices a station starts with.
    EXPECT_EQ(ChoicesShown(main), SettingsChoices{});
    // The window's captions end in a full-width colon that the field labels lack, so it is added
    // before comparing. An ASCII colon here would not match.
    for (auto [field, label] : {std::pair{SerialField::Increment, &main.LabelSnGain},
                                std::pair{SerialField::Start, &main.LabelSNC},
                                std::pair{SerialField::Address, &main.LabelSNAddr}})
        EXPECT_EQ(std::string(SerialFieldLabel(field)) + "：", label->caption());
}

// What setting a control of the window did for `project create --set` before settings
// had names of their own: the reference the names must keep to.
std::optional<std::string> SetControl(App& app, const std::string& name, const std::string& value) {
    // The returned text is the refusal, and no value means the control was set. An unknown name
    // and a control that holds no setting get different messages.
    Control* control = app.main.find(name);
    if (!control) return "no control named " + name;
    try {
        switch (control->kind()) {
        // Any number but 0 ticks the box, so "7" does the same as "1". A text such as "yes" makes
        // StrToInt throw, and the catch below turns that into a refusal.
        case ControlKind::CheckBox: static_cast<CheckBox*>(control)->setChecked(StrToInt(value) != 0); break;
        case ControlKind::Edit: static_cast<Edit*>(control)->setText(value); break;
        case ControlKind::RadioGroup: {
            auto* group = static_cast<RadioGroup*>(control);
            const int index = StrToInt(value);
            // Checked before the group is touched: with three items "3" and "-1" are refused and
            // the old choice stays.
            if (index < 0 || index >= static_cast<int>(group->items().size()))
                return name + " takes 0 to " + std::to_string(group->items().size() - 1);
            group->setItemIndex(index);
            break;
        }
        case ControlKind::SpinEdit: {
            auto* spin = static_cast<SpinEdit*>(control);
            const int number = StrToInt(value);
            // A number outside the spin's range is refused with both limits named and does not
            // reach setValue; the limits themselves are accepted.
            if (number < spin->minimum() || number > spin->maximum())
                return Printf("%s takes %d to %d", name.c_str(), spin->minimum(), spin->maximum());
            spin->setValue(number);
            break;
        }
        default: return name + " is not a setting";
        }
    } catch (const ConvertError& error) {
        // The control's name goes in front, so the message tells which of several settings did not
        // read.
        return name + ": " + error.what();
    }
    return std::nullopt;
}

// The answer to where a bin file goes is fixed at offset 0, so that loading needs no one to ask.
const BinOffsetSource kAtFlashStart = [] { return std::optional<std::uint32_t>(0); };

using Settings = std::vector<std::pair<std::string, std::string>>;

// What a project made with these settings came to: the refusal, or the file and what
// was said on the way.
struct Made {
    // When this is set the run ended early and the other members keep their defaults, so two
    // refused runs are compared by their message alone.
    std::string problem;
    bool saved = false;
    std::string bytes;
    std::string panel;
    std::string prompts;
    // Compares all members, so one added later takes part without further work.
    bool operator==(const Made&) const = default;
};

// GoogleTest finds this by its name and the type's namespace. The file's contents are given as a
// length only, to keep a failure readable.
void PrintTo(const Made& made, std::ostream* out) {
    *out << "problem=" << made.problem << " saved=" << made.saved << " bytes=" << made.bytes.size()
         << "\npanel:\n" << made.panel << "prompts:\n" << made.prompts;
}

// Gives the panel's text as its result and appends the prompts, each with its kind, to the third
// argument.
std::string Said(const FakePlatform& fakes, const MessagePanel& panel, std::string& prompts) {
    for (const auto& shown : fakes.prompts.shown) prompts += shown.kind + ": " + shown.text + "\n";
    std::string text;
    for (const auto& line : panel.lines()) text += std::string(line) + "\n";
    return text;
}

Made WithTheWindow(const std::string& part, const std::string& file, const Settings& settings, const TempDir& dir) {
    FakePlatform fakes;
    auto app = std::make_unique<App>(fakes.platform);
    ApplyStartupDefaults(*app);
    Made made;
    EXPECT_TRUE(ChoosePartNamed(*app, part));
    EXPECT_TRUE(OpenObjectFile(*app, file, kAtFlashStart).loaded);
    // The order of the list matters: the start number has to be entered before the decimal box
    // that rewrites it.
    for (const auto& [name, value] : settings)
        if (auto problem = SetControl(*app, name, value)) {
            // The save is left out after a refusal, as it is on the other side, so both results
            // hold just the message.
            made.problem = *problem;
            return made;
        }
    const std::string path = dir.file("window.qdx");
    // The save runs as a window command. A number that does not read may stop it, and saved then
    // keeps its false.
    app->RunCommand([&] { made.saved = SaveProject(*app, path); });
    // Read only after a successful save; otherwise there may be no file at this path.
    if (made.saved) made.bytes = TempDir::read(path);
    made.panel = Said(fakes, app->panel, made.prompts);
    // The file's own path differs; the rest must not.
    for (auto& text : {&made.panel, &made.prompts})
        for (std::size_t at; (at = text->find(path)) != std::string::npos;) text->replace(at, path.size(), "PROJECT");
    return made;
}

Made WithoutTheWindow(const std::string& part, const std::string& file, const Settings& settings, const TempDir& dir) {
    FakePlatform fakes;
    auto station = std::make_unique<Station>(fakes.platform);
    SettingsChoices choices;
    ApplyStationDefaults(*station);
    Made made;
    EXPECT_TRUE(ChoosePartNamed(*station, choices, part));
    EXPECT_TRUE(OpenObjectFile(*station, choices, file, kAtFlashStart).loaded);
    for (const auto& [name, value] : settings)
        if (auto problem = ApplyNamedSetting(*station, choices, name, value)) {
            made.problem = *problem;
            return made;
        }
    // Both runs share the folder, so each has a file name of its own and cannot read the other's
    // project.
    const std::string path = dir.file("station.qdx");
    // Here no window command surrounds the save, so the exception is caught on the spot and shown
    // as an error prompt, to be compared with what the window's run showed.
    try {
        made.saved = SaveProject(*station, choices, path);
    } catch (const ConvertError& error) {
        fakes.prompts.error(error.what());
    }
    if (made.saved) made.bytes = TempDir::read(path);
    made.panel = Said(fakes, station->panel, made.prompts);
    // The replacement does not contain the path, so the search ends. Without it the two texts
    // would differ by file name wherever a message mentions the project.
    for (auto& text : {&made.panel, &made.prompts})
        for (std::size_t at; (at = text->find(path)) != std::string::npos;) text->replace(at, path.size(), "PROJECT");
    return made;
}

struct SetCase {
    const char* part;
    // A list of pairs and not a map, since it is applied in order and a name may come twice, as
    // when the decimal box is ticked and unticked again.
    Settings settings;
};

class NamedSetting : public ::testing::TestWithParam<SetCase> {};

TEST_P(NamedSetting, makesTheProjectSettingTheControlMakes) {
    TempDir dir;
    // The filler is neither 0x00 nor 0xFF, so the program does not look like cleared or erased
    // memory.
    const std::string file = dir.write("app.bin", std::string(300, '\x5A'));
    const SetCase& c = GetParam();
    // The compiler may run the two calls in either order. That does no harm, because each has its
    // own fakes and station and writes its own project file.
    EXPECT_EQ(WithoutTheWindow(c.part, file, c.settings, dir), WithTheWindow(c.part, file, c.settings, dir));
}

// The values sit near the edges of the number types: 4000000000 fits an unsigned 32-bit number but
// not a signed one, whose limit is 2147483647, and 0x1FFFF is 131071, more than 16 bits hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamedSetting,
    ::testing::Values(
        SetCase{"FG8190Sxx", {}},
        SetCase{"CPT2816QN24-A1", {{"CheckBoxSN", "1"}, {"SNEdit1", "0x100"}, {"SpinEditIn", "600"}}},
        // The decimal box shows the start number again in decimal, and back.
        SetCase{"FG8190Sxx", {{"CheckBoxSN", "1"}, {"SNEdit1", "0x100"}, {"ChkBoxSNDP", "1"}}},
        SetCase{"FG8190Sxx", {{"SNEdit1", "4000000000"}, {"ChkBoxSNDP", "1"}, {"ChkBoxSNDP", "0"}}},
        SetCase{"FG8190Sxx", {{"SNEdit1", "zz"}, {"ChkBoxSNDP", "1"}}},  // said, and the save refused
        SetCase{"LKS32MC088C6Tx", {{"GainEdit", "0x1FFFF"}}},
        SetCase{"LKS32MC088C6Tx", {{"AddrEdit", "$10"}, {"CheckBoxSN", "1"}, {"SNOrderChk", "0"}}},
        // A count limit switched on without a count unticks when gathered.
        SetCase{"SC32F5232JV1G", {{"CheckBoxCtrl", "1"}}},
        SetCase{"SC32F5232JV1G", {{"CheckBoxCtrl", "1"}, {"SpinEditNum", "999999999"}, {"ChkBoxNVM", "1"}}},
        SetCase{"CPT2816SP16-A3", {{"ChkBoxEnWDT", "1"}, {"ChkBoxEnROP", "7"}, {"CheckBoxOpt", "0"}}},
        SetCase{"LKS32MC089R8Qx",
                {{"RadioGpVolt", "0"}, {"RadioGrpRST", "2"}, {"RadioGroupBitF", "0"}, {"ChkBoxAuto", "1"},
                 {"SpinEditOut", "2000"}, {"SpinEditVddTim", "100"}, {"SpinEditPwdTim", "10"}, {"SpinEditRTM", "1990"},
                 {"ChkBoxRunSHT", "1"}, {"ChkBoxVDD", "0"}, {"CheckBoxRun", "1"}, {"ChkBoxBlkEr", "1"},
                 {"ChkBoxDpFS", "0"}, {"ChkBoxPCSN", "1"}, {"SNRangeEdit", "50"}}},
        // The two texts the programmers are told, and a new part name (which drops the file).
        SetCase{"FG8190Sxx", {{"ProductEdit", "Widget 7"}}},
        SetCase{"FG8190Sxx", {{"MCUNameEdit", "FG8190Sxx"}}},
        SetCase{"FG8190Sxx", {{"MCUNameEdit", "something else"}}},
        // Refusals: range, group, a number that does not read, no setting, no control.
        SetCase{"FG8190Sxx", {{"SpinEditIn", "5"}}},
        SetCase{"FG8190Sxx", {{"RadioGrpRST", "3"}}},
        SetCase{"FG8190Sxx", {{"RadioGpVolt", "-1"}}},
        SetCase{"FG8190Sxx", {{"CheckBoxSN", "yes"}}},
        SetCase{"FG8190Sxx", {{"SpdBtnOpen", "1"}}},
        SetCase{"FG8190Sxx", {{"Gauge3", "1"}}},
        SetCase{"FG8190Sxx", {{"NoSuchControl", "1"}}}));

}  // namespace
}  // namespace tavrel
