/*
 * Exercises the log settings and the log files written from them, using real files in a scratch
 * folder. Start-up reads GenLogX.cfg into the log dialog's controls, and closing the dialog writes
 * them back. Those controls are also the live settings: at program end they decide whether the
 * panel goes to a system-named file or replaces or extends a file the operator named. A separate
 * dump saves the panel after every 2000th totals line. The clock is a fake, so file names and time
 * stamps are known in advance, and the recorded prompts show which failures the operator is told
 * about.
 */
#include "shell/log_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes.h"
#include "file_faults.h"
#include "engine/status_report.h"
#include "shell/app.h"
#include "shell/startup.h"
#include "temp_dir.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The panel right after start-up (no firmware file in the working folder), in GBK with CR LF.
const std::string kStartLines =
    "\r\n"
    "> 14:03:22 Hello Tavrel200SC User! ------ 2022/5/26\r\n"
    "> 14:03:22 File of \"TavrelSCX.FWR\" not Found!\r\n";

// An application whose program folder is a scratch folder, so GenLogX.cfg and the logs
// land there. Start() runs the start-up sequence, which reads the configuration.
class LogFilesTest : public ::testing::Test {
protected:
    // Each call builds a new application on the same folder and the same fakes, so a second call
    // acts as a restart of the program. References taken from the earlier application, such as the
    // result of form(), are invalid afterwards.
    App& Start() {
        app = std::make_unique<App>(fakes.platform);
        FormShow(*app, {dir.file("tavrel200"), {}, dir.path().string()});
        // The box about the missing firmware file appears at each start here. Removing it lets the
        // tests expect an empty prompt list, or count just the prompts they cause.
        std::erase_if(fakes.prompts.shown, [](const testing::PromptRecord& box) {
            return box.text == "文件\"TavrelSCX.FWR\"没有找到，请确认！";  // no firmware file here
        });
        return *app;
    }
    // Belongs to the current application, so it must be fetched again after another Start().
    TLogCfgForm& form() { return app->dialogs.TLogCfgForm; }
    std::string configPath() const { return dir.file("GenLogX.cfg"); }
    void writeConfig(const std::string& bytes) const { dir.write("GenLogX.cfg", bytes); }
    // Opens the dialog and lets the script act in it; with no script it is closed by its close box.
    void runDialog(std::function<void(TLogCfgForm&)> script = {}) {
        // The script is queued first because the click below shows the dialog and returns after it
        // has closed. The wrapper turns the general Form into the log dialog.
        if (script) fakes.dialogs.scripts.push_back([script](Form& f) { script(static_cast<TLogCfgForm&>(f)); });
        app->main.ConfigLogFile1.click();
    }
    void addLines(int count) {
        for (int i = 0; i < count; ++i) app->panel.AddMessageLine("line " + std::to_string(i));
    }
    std::vector<std::string> filesIn(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        // A directory is listed in no guaranteed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Members are destroyed in reverse order, so the application goes first, then the fakes it was
    // built on, and the folder last. Keep this order.
    TempDir dir;
    testing::FakePlatform fakes;
    std::unique_ptr<App> app;
};

// The dialog's four settings. Creation 0 is a system-named log and 1 a customer log. Customer
// modes 0 and 1 both replace the named file, and 2 appends to it.
struct Settings {
    bool logOn;
    int creation;
    int customer;
    std::string name;
};

// Works inside a dialog script or directly on the form. Used directly, it changes what the exit
// log does without going through the dialog's closing, which is what saves the settings.
void SetThroughControls(TLogCfgForm& form, const Settings& s) {
    form.CheckBoxLog.setChecked(s.logOn);
    form.RadioGrpCreat.setItemIndex(s.creation);  // resets the customer mode, so it goes first
    form.RadioGrpMod.setItemIndex(s.customer);
    form.EditLogName.setText(s.name);
}

void ExpectSettings(TLogCfgForm& form, const Settings& s) {
    EXPECT_EQ(form.CheckBoxLog.checked(), s.logOn);
    EXPECT_EQ(form.RadioGrpCreat.itemIndex(), s.creation);
    EXPECT_EQ(form.RadioGrpMod.itemIndex(), s.customer);
    EXPECT_EQ(form.EditLogName.text(), s.name);
}

// ---- the configuration file -----------------------------------------------------------

TEST_F(LogFilesTest, configuration_writtenWhenTheDialogClosesAndReadAtTheNextStart_givesTheSameControls) {
    // System mode writes neither the customer mode nor the name to the file. Those two cases
    // therefore keep mode 0 and the default name, since other values would not come back after the
    // restart.
    const struct {
        Settings settings;
        std::string bytes;
    } cases[] = {
        {{true, 0, 0, "ZUVa2021.log"}, "[ConfigLog]\r\nEnLog\r\nSystem\r\n[EndCfg]\r\n"},
        {{false, 0, 0, "ZUVa2021.log"}, "[ConfigLog]\r\nDnLog\r\nSystem\r\n[EndCfg]\r\n"},
        {{true, 1, 0, "/var/log/a.log"}, "[ConfigLog]\r\nEnLog\r\nCustomer\r\nCusDef0\r\nSpcFile=/var/log/a.log\r\n[EndCfg]\r\n"},
        {{true, 1, 1, "b.Txt"}, "[ConfigLog]\r\nEnLog\r\nCustomer\r\nCusDef1\r\nSpcFile=b.Txt\r\n[EndCfg]\r\n"},
        // The name is a text of the file, so it is GBK there.
        {{false, 1, 2, "/data/日志.log"},
         "[ConfigLog]\r\nDnLog\r\nCustomer\r\nCusDef2\r\nSpcFile=/data/\xC8\xD5\xD6\xBE.log\r\n[EndCfg]\r\n"},
        {{true, 1, 0, ""}, "[ConfigLog]\r\nEnLog\r\nCustomer\r\nCusDef0\r\nSpcFile=\r\n[EndCfg]\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // This start still reads the file left by the previous case. That does no harm, because
        // the script then sets all four controls.
        Start();
        runDialog([&](TLogCfgForm& f) { SetThroughControls(f, c.settings); });
        EXPECT_EQ(TempDir::read(configPath()), c.bytes);
        Start();
        ExpectSettings(form(), c.settings);
        EXPECT_TRUE(fakes.prompts.shown.empty());
    }
}

TEST_F(LogFilesTest, configuration_closedByOkOrCloseBox_isWrittenEitherWay) {
    Start();
    runDialog([](TLogCfgForm& f) {
        f.RadioGrpCreat.setItemIndex(1);
        f.EditLogName.setText("first.log");
        f.OK.click();
    });
    EXPECT_EQ(form().modalResult(), ModalResult::Ok);
    EXPECT_NE(TempDir::read(configPath()).find("SpcFile=first.log\r\n"), std::string::npos);

    // The application has not been restarted, so customer mode is still selected from the first
    // round. Without it no SpcFile line would be written.
    runDialog([](TLogCfgForm& f) { f.EditLogName.setText("second.log"); });
    EXPECT_EQ(form().modalResult(), ModalResult::Cancel);
    EXPECT_NE(TempDir::read(configPath()).find("SpcFile=second.log\r\n"), std::string::npos);
}

TEST_F(LogFilesTest, configuration_lineBreakInTheName_cannotAddKeywords) {
    Start();
    runDialog([](TLogCfgForm& f) {
        f.RadioGrpCreat.setItemIndex(1);
        // With its line breaks dropped, the text stays on the SpcFile line as
        // "a.logCusDef2[EndCfg]", and the mode read back remains CusDef0.
        f.EditLogName.setText("a.log\r\nCusDef2\r\n[EndCfg]");
    });
    EXPECT_EQ(TempDir::read(configPath()),
              "[ConfigLog]\r\nEnLog\r\nCustomer\r\nCusDef0\r\nSpcFile=a.logCusDef2[EndCfg]\r\n[EndCfg]\r\n");
}

TEST_F(LogFilesTest, configuration_readerKeywords) {
    // Expected whenever the first line is not exactly "[ConfigLog]": the rest of the file is then
    // ignored, even valid keywords.
    const Settings defaults{true, 0, 0, "ZUVa2021.log"};
    const struct {
        const char* what;
        std::string bytes;
        Settings expected;
    } cases[] = {
        {"empty file", "", defaults},
        {"first line in another case", "[configlog]\r\nDnLog\r\nCustomer\r\n", defaults},
        {"first line with a blank", "[ConfigLog] \r\nDnLog\r\n", defaults},
        {"keywords in another case", "[ConfigLog]\r\nenlog\r\nDnLog\r\ncustomer\r\nCUSTOMER\r\nspcfile=x\r\n", {false, 0, 0, "ZUVa2021.log"}},
        {"no trimming", "[ConfigLog]\r\nDnLog\r\nEnLog \r\n Customer\r\n", {false, 0, 0, "ZUVa2021.log"}},
        {"plain LF", "[ConfigLog]\nCustomer\nCusDef1\nSpcFile=lf.log\n[EndCfg]\n", {true, 1, 1, "lf.log"}},
        {"no last line end", "[ConfigLog]\r\nCustomer\r\nSpcFile=end.log", {true, 1, 0, "end.log"}},
        {"SpcFile= with nothing after it", "[ConfigLog]\r\nCustomer\r\nSpcFile=\r\n[EndCfg]\r\n", {true, 1, 0, ""}},
        {"SpcFile= keeps the rest as it is", "[ConfigLog]\r\nSpcFile= a=b.log \r\n", {true, 0, 0, " a=b.log "}},
        {"later keywords override earlier ones",
         "[ConfigLog]\r\nDnLog\r\nEnLog\r\nCustomer\r\nCusDef2\r\nSystem\r\nCustomer\r\nCusDef1\r\nSpcFile=a\r\nSpcFile=b.log\r\n",
         {true, 1, 1, "b.log"}},
        // "Customer" runs the creation handler, which resets the customer mode.
        {"customer mode before Customer", "[ConfigLog]\r\nCusDef2\r\nCustomer\r\n", {true, 1, 0, "ZUVa2021.log"}},
        {"[EndCfg] stops", "[ConfigLog]\r\nDnLog\r\n[EndCfg]\r\nEnLog\r\nCustomer\r\n", {false, 0, 0, "ZUVa2021.log"}},
        {"unknown lines ignored", "[ConfigLog]\r\n\r\n# note\r\nCusDef3\r\nCustomer\r\nCusDef2\r\n", {true, 1, 2, "ZUVa2021.log"}},
        {"GBK name", "[ConfigLog]\r\nSpcFile=\xC8\xD5\xD6\xBE.log\r\n", {true, 0, 0, "日志.log"}},
    };
    // Keywords must match exactly and are applied in file order. In the override case the second
    // Customer resets mode 2 to 0, then CusDef1 makes it 1, and the later SpcFile wins with
    // "b.log".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeConfig(c.bytes);
        Start();
        ExpectSettings(form(), c.expected);
        EXPECT_TRUE(fakes.prompts.shown.empty());
    }
}

// The UID-read menu item's tick is the station's setting, kept across starts; the log
// dialog's own writing keeps it, and a file that says 0 or nothing leaves it off.
TEST_F(LogFilesTest, configuration_readUidTickIsKeptAcrossStarts) {
    Start();
    EXPECT_FALSE(app->main.ReadUidAfterAuto1.checked());
    // The click saves the configuration at once, without the log dialog being opened.
    app->main.ReadUidAfterAuto1.click();
    EXPECT_TRUE(app->state.readChipUidAfterAuto);
    EXPECT_EQ(TempDir::read(configPath()), "[ConfigLog]\r\nEnLog\r\nSystem\r\nReadUid=1\r\n[EndCfg]\r\n");
    runDialog([](TLogCfgForm& f) { f.CheckBoxLog.setChecked(false); });
    EXPECT_NE(TempDir::read(configPath()).find("\r\nReadUid=1\r\n"), std::string::npos);

    Start();
    EXPECT_TRUE(app->main.ReadUidAfterAuto1.checked());
    EXPECT_TRUE(app->state.readChipUidAfterAuto);
    app->main.ReadUidAfterAuto1.click();
    EXPECT_FALSE(app->state.readChipUidAfterAuto);
    // Switching the tick off removes the whole line; no "ReadUid=0" is written.
    EXPECT_EQ(TempDir::read(configPath()).find("ReadUid"), std::string::npos);

    // The last ReadUid line counts, so 1 followed by 0 leaves the tick off.
    writeConfig("[ConfigLog]\r\nReadUid=1\r\nReadUid=0\r\n[EndCfg]\r\n");
    Start();
    EXPECT_FALSE(app->main.ReadUidAfterAuto1.checked());
    EXPECT_FALSE(app->state.readChipUidAfterAuto);
}

TEST_F(LogFilesTest, configuration_missing_keepsTheDefaultsQuietly) {
    Start();
    ExpectSettings(form(), {true, 0, 0, "ZUVa2021.log"});
    EXPECT_TRUE(form().RadioGrpCreat.enabled());
    // In system mode the customer mode, the name and the browse button are disabled, as they have
    // no effect there.
    EXPECT_FALSE(form().RadioGrpMod.enabled());
    EXPECT_FALSE(form().EditLogName.enabled());
    EXPECT_FALSE(form().SpeedButtonOP.enabled());
    EXPECT_TRUE(fakes.prompts.shown.empty());
    EXPECT_FALSE(fs::exists(configPath()));  // only closing the dialog writes it
}

TEST_F(LogFilesTest, configuration_presentButUnreadable_keepsTheDefaultsAndSaysSo) {
    // A folder under the file's name exists but cannot be read as a file. This separates a read
    // failure, which is reported, from a missing file, which is not.
    fs::create_directory(configPath());
    Start();
    ExpectSettings(form(), {true, 0, 0, "ZUVa2021.log"});
    ASSERT_EQ(fakes.prompts.shown.size(), 1u);
    EXPECT_EQ(fakes.prompts.shown[0].kind, "error");
    EXPECT_NE(fakes.prompts.shown[0].text.find("GenLogX.cfg"), std::string::npos);
}

TEST_F(LogFilesTest, configuration_writeThatFails_leavesThePreviousFileAndSaysSo) {
    const std::string previous = "[ConfigLog]\r\nCustomer\r\nSpcFile=keep.log\r\n[EndCfg]\r\n";
    writeConfig(previous);
    Start();
    // A folder where the temporary copy would go makes the write fail, even for root.
    fs::create_directory(configPath() + ".tmp-" + std::to_string(::getpid()));
    // Switching to system mode makes the new contents differ from the old ones, so finding the
    // previous bytes proves that nothing was replaced.
    runDialog([](TLogCfgForm& f) { f.RadioGrpCreat.setItemIndex(0); });
    EXPECT_EQ(TempDir::read(configPath()), previous);
    ASSERT_EQ(fakes.prompts.shown.size(), 1u);
    EXPECT_EQ(fakes.prompts.shown[0].kind, "error");
}

// ---- the dialog's handlers ------------------------------------------------------------

TEST_F(LogFilesTest, handlers_checkBoxAndCreationMode_enableTheirControls) {
    Start();
    TLogCfgForm& f = form();
    // The values come in a fixed order: creation mode, customer mode, browse button, name.
    const auto enabled = [&f] {
        return std::vector<bool>{f.RadioGrpCreat.enabled(), f.RadioGrpMod.enabled(), f.SpeedButtonOP.enabled(),
                                 f.EditLogName.enabled()};
    };
    f.RadioGrpCreat.setItemIndex(1);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true}));
    f.RadioGrpMod.setItemIndex(2);
    // Going back to system mode disables the three customer controls and also resets the customer
    // mode from 2 to 0.
    f.RadioGrpCreat.setItemIndex(0);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(f.RadioGrpMod.itemIndex(), 0);

    f.CheckBoxLog.setChecked(false);
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false}));
    f.CheckBoxLog.setChecked(true);  // all four, whatever the creation mode
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true}));
}

TEST_F(LogFilesTest, okInCustomerModeWithoutAName_staysOpenWithFocusOnTheName) {
    Start();
    const Control* focused = nullptr;
    form().onFocusRequested = [&](const Control& control) { focused = &control; };
    bool stayedOpen = false;
    runDialog([&](TLogCfgForm& f) {
        f.RadioGrpCreat.setItemIndex(1);
        f.EditLogName.setText("");
        f.OK.click();
        // Has to be read inside the script, between the two OK clicks; once the dialog has closed,
        // the result is that of the second click.
        stayedOpen = f.modalResult() == ModalResult::None;
        f.EditLogName.setText("named.log");
        f.OK.click();
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(focused, &form().EditLogName);
    ASSERT_EQ(fakes.prompts.shown.size(), 1u);
    EXPECT_EQ(fakes.prompts.shown[0].text, "请输入有效的Log文件名称！");
    EXPECT_EQ(form().modalResult(), ModalResult::Ok);

    // In system-named mode the name does not matter.
    runDialog([](TLogCfgForm& f) {
        f.RadioGrpCreat.setItemIndex(0);
        f.EditLogName.setText("");
        f.OK.click();
    });
    EXPECT_EQ(form().modalResult(), ModalResult::Ok);
    // Still the one prompt from the first round, so the empty name raised no second one.
    EXPECT_EQ(fakes.prompts.shown.size(), 1u);
}

// Records the file dialog asked for.
class RecordingPrompts final : public Prompts {
public:
    std::vector<FileDialogSpec> asked;
    std::optional<FileChoice> choice;
    void info(const std::string&) override {}
    void error(const std::string&) override {}
    PromptAnswer okAbort(const std::string&) override { return PromptAnswer::Ok; }
    PromptAnswer yesAbort(const std::string&) override { return PromptAnswer::Yes; }
    PromptAnswer okCancel(const std::string&) override { return PromptAnswer::Ok; }
    std::optional<FileChoice> openFile(const FileDialogSpec& request) override { return record(request); }
    std::optional<FileChoice> saveFile(const FileDialogSpec& request) override { return record(request); }

private:
    std::optional<FileChoice> record(const FileDialogSpec& request) {
        asked.push_back(request);
        return choice;
    }
};

TEST(LogConfigDialog, browse_asksForLogFilesAndPutsTheChosenPathIntoTheName) {
    testing::FakePlatform fakes;
    RecordingPrompts prompts;
    // The platform is assembled by hand to put the recording prompts in place of the fake ones.
    // FormShow is not run, so no configuration is read and the form keeps its built-in defaults.
    Platform platform{fakes.clock, prompts, fakes.random, fakes.beep, fakes.portLister, fakes.dialogs, {}};
    auto app = std::make_unique<App>(platform);
    TLogCfgForm& form = app->dialogs.TLogCfgForm;
    form.RadioGrpCreat.setItemIndex(1);

    form.SpeedButtonOP.click();  // cancelled
    EXPECT_EQ(form.EditLogName.text(), "ZUVa2021.log");
    // A path with blanks and mixed case must reach the name field unchanged.
    prompts.choice = FileChoice{"/home/op/logs/line 3.Txt", 1};
    form.SpeedButtonOP.click();
    EXPECT_EQ(form.EditLogName.text(), "/home/op/logs/line 3.Txt");

    // The cancelled request counts too, which makes two. The size is asserted before indexing, so
    // a missing request ends the test instead of reading past the end.
    ASSERT_EQ(prompts.asked.size(), 2u);
    const FileDialogSpec& request = prompts.asked[0];
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].name, "All Log Files(*.Log,*.Txt)");
    EXPECT_EQ(request.filters[0].pattern, "*.log;*.Txt");
    EXPECT_EQ(request.defaultExtension, "*.log");
    EXPECT_EQ(request.filterIndex, 1);
}

// ---- the exit log ---------------------------------------------------------------------

TEST_F(LogFilesTest, exitLog_systemNamed_holdsThePanelInGbkWithCrLf) {
    Start();
    app->panel.AddMessageLine("文件 OK");
    app->panel.AddLine(">---------- Total OK Number is : 1, NG is 0 ----------");
    app->panel.AddEmptyLine();
    app->panel.AddMessageLine("操作超时！");
    FormClose(*app);
    // The name is built from the clock's date and time, with the slashes, the colons and the blank
    // between them turned into underscores: 2022/5/26 14:03:22 gives 2022_5_26_14_03_22.
    EXPECT_EQ(filesIn(dir.path() / "ZUVaLogS"), std::vector<std::string>{"ZUVa_2022_5_26_14_03_22.log"});
    EXPECT_EQ(TempDir::read(dir.file("ZUVaLogS/ZUVa_2022_5_26_14_03_22.log")),
              kStartLines +
                  "> 14:03:22 \xCE\xC4\xBC\xFE OK\r\n"
                  ">---------- Total OK Number is : 1, NG is 0 ----------\r\n"
                  "\r\n"
                  "> 14:03:22 \xB2\xD9\xD7\xF7\xB3\xAC\xCA\xB1\xA3\xA1\r\n");
    EXPECT_TRUE(fakes.prompts.shown.empty());
}

TEST_F(LogFilesTest, exitLog_systemNamed_onlyWithMoreThanSixPanelLines) {
    for (const auto& [lines, written] : {std::pair{6, false}, std::pair{7, true}}) {
        SCOPED_TRACE(lines);
        // The clock stands still, so each pass would use the same file name. The folder is removed
        // to keep one pass from seeing the other's file.
        fs::remove_all(dir.path() / "ZUVaLogS");
        Start();
        // Start-up already puts three lines into the panel, counting the empty one, so 3 or 4 more
        // give the 6 or 7 wanted.
        addLines(lines - 3);
        ASSERT_EQ(app->panel.lineCount(), static_cast<std::size_t>(lines));
        FormClose(*app);
        EXPECT_TRUE(fs::is_directory(dir.path() / "ZUVaLogS"));  // made either way
        EXPECT_EQ(fs::exists(dir.path() / "ZUVaLogS/ZUVa_2022_5_26_14_03_22.log"), written);
    }
}

TEST_F(LogFilesTest, exitLog_systemNamed_nameFollowsTheOperatorsFormats) {
    const struct {
        const char* date;
        const char* time;
        const char* name;
    } cases[] = {
        {"yyyy-MM-dd", "HH:mm:ss", "ZUVa_2022_05_26_14_03_22.log"},
        {"d.M.yyyy", "H:mm:ss", "ZUVa_26.5.2022_14_03_22.log"},  // other characters stay
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        fs::remove_all(dir.path() / "ZUVaLogS");
        fakes.clock.formats = {c.date, c.time};
        Start();
        // Together with the three start-up lines this makes seven, just enough for a system-named
        // log to be written.
        addLines(4);
        FormClose(*app);
        EXPECT_EQ(filesIn(dir.path() / "ZUVaLogS"), std::vector<std::string>{c.name});
    }
}

TEST_F(LogFilesTest, exitLog_systemNamedThatCannotBeSaved_saysSoAndLetsTheProgramEnd) {
    // A plain file occupying the folder's name keeps the log folder from being created.
    dir.write("ZUVaLogS", "a file where the folder should be");
    Start();
    addLines(4);
    // True lets the program end. A failed system-named log is reported but does not hold the
    // program open, unlike a failed replacement of a customer file.
    EXPECT_TRUE(WriteExitLog(*app));
    ASSERT_EQ(fakes.prompts.shown.size(), 1u);
    EXPECT_EQ(fakes.prompts.shown[0].text, "Write Log File error!");
}

TEST_F(LogFilesTest, exitLog_loggingSwitchedOffInTheFile_isStillWritten) {
    // Switching logging off disables the dialog's controls but does not stop the exit log. The
    // creation mode is still 0, so the system-named file appears.
    writeConfig("[ConfigLog]\r\nDnLog\r\n[EndCfg]\r\n");
    Start();
    TLogCfgForm& f = form();
    EXPECT_FALSE(f.CheckBoxLog.checked());
    for (const Control* control : std::initializer_list<const Control*>{&f.RadioGrpCreat, &f.RadioGrpMod,
                                                                        &f.SpeedButtonOP, &f.EditLogName})
        EXPECT_FALSE(control->enabled()) << control->name();
    EXPECT_EQ(f.RadioGrpCreat.itemIndex(), 0);
    addLines(4);
    FormClose(*app);
    EXPECT_TRUE(fs::exists(dir.path() / "ZUVaLogS/ZUVa_2022_5_26_14_03_22.log"));
}

TEST_F(LogFilesTest, exitLog_customerNewOrOverwrite_replacesTheNamedFile) {
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // Written anew in each pass, so both modes start from the old contents and must replace
        // them completely.
        const std::string log = dir.write("customer.log", "old contents that are longer than the panel\r\n");
        Start();
        SetThroughControls(form(), {true, 1, mode, log});
        EXPECT_TRUE(WriteExitLog(*app));
        EXPECT_EQ(TempDir::read(log), kStartLines);  // also with six lines or fewer
        EXPECT_FALSE(fs::exists(dir.path() / "ZUVaLogS"));
        EXPECT_TRUE(fakes.prompts.shown.empty());
    }
}

TEST_F(LogFilesTest, exitLog_customerReplaceThatFails_keepsTheOldFileAndAsksToStayOpen) {
    const std::string old = "yesterday's log\r\n";
    const std::string log = dir.write("customer.log", old);
    Start();
    SetThroughControls(form(), {true, 1, 1, log});
    // A folder at the temporary copy's path makes the write fail before the real log is touched.
    fs::create_directory(log + ".tmp-" + std::to_string(::getpid()));
    // False asks the caller to keep the program open, so the operator can choose another file
    // before the panel is lost.
    EXPECT_FALSE(WriteExitLog(*app));
    EXPECT_EQ(TempDir::read(log), old);
    ASSERT_EQ(fakes.prompts.shown.size(), 1u);
    EXPECT_EQ(fakes.prompts.shown[0].kind, "error");
    EXPECT_NE(fakes.prompts.shown[0].text.find(log), std::string::npos);
}

TEST_F(LogFilesTest, exitLog_customerAppend_writesTheHeaderOnlyWhenItCreatesTheFile) {
    const std::string log = dir.file("sub/append.log");
    // The folder must exist beforehand, because appending creates the file but not its folder.
    fs::create_directory(dir.path() / "sub");
    Start();
    SetThroughControls(form(), {true, 1, 2, log});
    FormClose(*app);
    EXPECT_EQ(TempDir::read(log), "Dunmor Log File!\r\n" + kStartLines);

    // Each close appends the whole panel. Clearing it first means that just the new line is added,
    // and a second header would show up in the comparison.
    app->panel.Clear();
    app->panel.AddMessageLine("第二次");
    FormClose(*app);
    EXPECT_EQ(TempDir::read(log), "Dunmor Log File!\r\n" + kStartLines + "> 14:03:22 \xB5\xDA\xB6\xFE\xB4\xCE\r\n");

    // An existing file, even an empty one, gets no header.
    const std::string empty = dir.write("empty.log", "");
    form().EditLogName.setText(empty);
    FormClose(*app);
    EXPECT_EQ(TempDir::read(empty), "> 14:03:22 \xB5\xDA\xB6\xFE\xB4\xCE\r\n");
    EXPECT_TRUE(fakes.prompts.shown.empty());
}

TEST_F(LogFilesTest, exitLog_customerAppendThatFails_isNotReported) {
    Start();
    SetThroughControls(form(), {true, 1, 2, dir.file("missing/append.log")});
    // A failed append returns true and shows no prompt, whereas a failed replacement returns false
    // and reports the error.
    EXPECT_TRUE(WriteExitLog(*app));
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
    EXPECT_TRUE(fakes.prompts.shown.empty());
}

TEST_F(LogFilesTest, exitLog_customerAppendThatRunsOutOfDisk_leavesTheLogAsItWas) {
    const std::string before = "Dunmor Log File!\r\n> 14:03:22 yesterday\r\n";
    const std::string log = dir.write("append.log", before);
    Start();
    SetThroughControls(form(), {true, 1, 2, log});
    {
        // The limit leaves room for eight more bytes, so the append starts and then fails partway;
        // what was written must be taken back. The inner block ends the limit before the file is
        // read again.
        testing::FileSizeLimit limit(before.size() + 8);  // today's lines fit only in part
        WriteExitLog(*app);
    }
    EXPECT_EQ(TempDir::read(log), before);
}

TEST_F(LogFilesTest, exitLog_customerWithoutAName_writesNothing) {
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        Start();
        // The close box is used because OK refuses an empty name in customer mode. Closing still
        // saves the settings, which is why GenLogX.cfg is the one file expected below.
        runDialog([&](TLogCfgForm& f) { SetThroughControls(f, {true, 1, mode, ""}); });  // close box
        // More than six panel lines, so the missing file cannot be put down to the limit for
        // system-named logs.
        addLines(10);
        EXPECT_TRUE(WriteExitLog(*app));
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"GenLogX.cfg"});
        EXPECT_TRUE(fakes.prompts.shown.empty());
    }
}

// ---- the periodic dump ----------------------------------------------------------------

TEST_F(LogFilesTest, periodicDump_every2000thTotalsLine_savesTheWholePanelAgain) {
    Start();
    // One line short of the interval, so nothing may have been saved yet. The application is not
    // closed in this test, so no exit log mixes with the dumps.
    for (int i = 0; i < 1999; ++i) WriteTotalsLine(*app);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{});
    WriteTotalsLine(*app);
    // Taken right after the 2000th line; the comparison further down shows that the dump includes
    // the very line that triggered it.
    const std::string first = PanelText(*app);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"VadOZ_2022_5_26_14_03_22.log"});

    // The dump is named after the time, so the clock must move for the second one to get a file of
    // its own.
    fakes.clock.time.minute = 41;
    for (int i = 0; i < 2000; ++i) WriteTotalsLine(*app);
    EXPECT_EQ(filesIn(dir.path()),
              (std::vector<std::string>{"VadOZ_2022_5_26_14_03_22.log", "VadOZ_2022_5_26_14_41_22.log"}));
    // The second dump must leave the first file as it was.
    EXPECT_EQ(TempDir::read(dir.file("VadOZ_2022_5_26_14_03_22.log")), first);
    const std::string second = TempDir::read(dir.file("VadOZ_2022_5_26_14_41_22.log"));
    EXPECT_EQ(second, PanelText(*app));
    // Three start-up lines plus 4000 totals lines. The panel keeps growing, so each dump repeats
    // what the earlier ones held.
    EXPECT_EQ(app->panel.lineCount(), 4003u);  // not emptied
    EXPECT_TRUE(second.starts_with(kStartLines));
    EXPECT_TRUE(second.ends_with(">---------- Total OK Number is : 0, NG is 0 ----------\r\n"));
    EXPECT_TRUE(fakes.prompts.shown.empty());
}

}  // namespace
}  // namespace tavrel
