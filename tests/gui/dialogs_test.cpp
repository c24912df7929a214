// The dialogs driven as an operator drives them: opened from the main window, clicked by
// objectName, closed by their buttons, Escape or the close box.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "shell/chip_selection.h"
#include "desktop.h"
#include "dialog_fixture.h"
#include "shell/object_file_commands.h"
#include "fakes.h"
#include "message_memo.h"
#include "qt_modal_dialogs.h"
#include "qt_platform.h"
#include "qt_printers.h"

namespace tavrel::gui {
namespace {

// Opens the program's dialogs from the main window, drives them with simulated mouse and key
// events, and checks both what the widgets show and what the core holds afterwards. An opening
// does not return until its dialog closes, so a test first hands its steps to whenModal and only
// then triggers the opening; those steps must end by closing the dialog. Stored results are read
// after the opening has returned. Two parameterized suites repeat this for the ways of closing,
// and the last test drives the file dialog without a main window, through a timer.
TEST_F(DialogTest, optionEditor_bitChosenFromThePopUp_showsInCellAndValueAndCancelRestoresIt) {
    Start();
    choosePart("RadioButtonCPT", "CPT2816QN24-A1");
    // The bit and byte values below count from a start of 0xFF, so the data area is erased before
    // the editor opens.
    eraseDataArea();
    auto* buttonOpt = find<QPushButton>("ButtonOpt");
    ASSERT_TRUE(buttonOpt->isVisible());

    whenModal([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "CPT2816QN24-A1 Option Byte Setup");
        auto& cell = in<QLabel>(dialog, "PnlP2B3");
        EXPECT_EQ(cell.text(), "Bit3=1");
        EXPECT_EQ(cell.toolTip(), "用鼠标右键进行设定");
        // The press has to return with the pop-up still open, since the next line looks the menu
        // up as the active pop-up. A menu that ran a loop of its own here would hold the test up.
        QTest::mousePress(&cell, Qt::RightButton);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), "PopupMenu1");
        QAction& zero = in<QAction>(dialog, "N03");
        EXPECT_EQ(zero.text(), "0");
        // The item is clicked at its place inside the menu, so the menu's own mouse handling
        // triggers the action and closes the pop-up. Triggering the action directly would leave
        // the closing untested.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(&zero).center());
        settle();
        EXPECT_FALSE(menu->isVisible());
        EXPECT_EQ(cell.text(), "Bit3=0");
        // Bit 3 is worth 0x08, so clearing it takes the byte from 0xFF to 0xF7. The neighbouring
        // bit 2 must keep its 1.
        EXPECT_EQ(in<QLabel>(dialog, "GD32xOptWP2").text(), "0xF7");
        EXPECT_EQ(in<QLabel>(dialog, "PnlP2B2").text(), "Bit2=1");
        QTest::mouseClick(&in<QPushButton>(dialog, "BitBtnNG"), Qt::LeftButton);
    });
    QTest::mouseClick(buttonOpt, Qt::LeftButton);
    settle();
    // Everything as before the opening, in the data area too.
    EXPECT_EQ(app().images.OptionImage[12], 0xFF);
    EXPECT_EQ(app().images.OptionImage[14], 0xFF);
    EXPECT_EQ(app().images.NvmImage[12], 0xFF);
    EXPECT_TRUE(memoText().contains("Option Byte Setting: FF FF FF FF \n"));

    // The next opening shows the restored byte; Escape closes it as Cancel.
    whenModal([](QDialog& dialog) {
        EXPECT_EQ(in<QLabel>(dialog, "PnlP2B3").text(), "Bit3=1");
        EXPECT_EQ(in<QLabel>(dialog, "GD32xOptWP2").text(), "0xFF");
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QTest::mouseClick(buttonOpt, Qt::LeftButton);
    EXPECT_EQ(app().dialogs.TCfgCPTxOptForm.modalResult(), ModalResult::Cancel);
}

TEST_F(DialogTest, optionEditor_okKeepsTheChosenBit) {
    Start();
    choosePart("RadioButtonCPT", "CPT2816QN24-A1");
    eraseDataArea();
    whenModal([](QDialog& dialog) {
        // A left press picks the cell too; the pop-up then acts on the cell pressed last.
        QTest::mousePress(&in<QLabel>(dialog, "PnlP2B3"), Qt::LeftButton);
        // A left press may pick the cell but must not open the menu, which is why this is checked
        // before the right press.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        QTest::mousePress(&in<QLabel>(dialog, "PnlP0B0"), Qt::RightButton);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(&in<QAction>(dialog, "N03")).center());
        QTest::mouseClick(&in<QPushButton>(dialog, "BitBtnOK"), Qt::LeftButton);
    });
    QTest::mouseClick(find<QPushButton>("ButtonOpt"), Qt::LeftButton);
    // Clearing bit 0 turns 0xFF into 0xFE, and index 10 takes the complement, 0xFF ^ 0xFE = 0x01.
    // Index 12 still at 0xFF shows that the pop-up worked on PnlP0B0 and left the cell pressed
    // earlier alone.
    EXPECT_EQ(app().images.OptionImage[8], 0xFE);
    EXPECT_EQ(app().images.OptionImage[10], 0x01);
    EXPECT_EQ(app().images.OptionImage[12], 0xFF);
    EXPECT_EQ(app().dialogs.TCfgCPTxOptForm.modalResult(), ModalResult::Ok);
}

TEST_F(DialogTest, optionEditor_radioPair_checkingOneTurnsTheOtherOff) {
    Start();
    choosePart("RadioButtonCPT", "CPT2816QN24-A1");
    eraseDataArea();
    whenModal([](QDialog& dialog) {
        // Nothing shows these; clicking them still runs their handlers.
        auto& hardware = in<QRadioButton>(dialog, "RadBtnIWGHW");
        auto& software = in<QRadioButton>(dialog, "RadBtnIWGSW");
        // Hardware is clicked first so that the software click has something to turn off. The
        // hardware choice clears bit 0 of the byte, 0xFF to 0xFE, and the software choice sets it
        // again, which the two label checks follow in both directions.
        hardware.click();
        software.click();
        settle();
        EXPECT_TRUE(software.isChecked());
        EXPECT_FALSE(hardware.isChecked());
        EXPECT_EQ(in<QLabel>(dialog, "GD32xOptUSER").text(), "0xFF");
        hardware.click();
        settle();
        EXPECT_FALSE(software.isChecked());
        EXPECT_EQ(in<QLabel>(dialog, "GD32xOptUSER").text(), "0xFE");
        QTest::mouseClick(&in<QPushButton>(dialog, "BitBtnOK"), Qt::LeftButton);
    });
    QTest::mouseClick(find<QPushButton>("ButtonOpt"), Qt::LeftButton);
    // These are the core form's own controls, not the widgets: both the button that went on and
    // the one that went off must have reached the core.
    EXPECT_TRUE(app().dialogs.TCfgCPTxOptForm.RadBtnIWGHW.checked());
    EXPECT_FALSE(app().dialogs.TCfgCPTxOptForm.RadBtnIWGSW.checked());
}

// One way of closing a dialog and the ModalResult that must follow from it. The name serves both
// as the suffix of the test's name and as the text printed for a failing case.
struct CloseCase {
    const char* name;
    std::function<void(QDialog&)> close;
    ModalResult result;
};

// GoogleTest finds this overload by the argument's namespace and prints the name; without it a
// failing case would be shown as raw bytes.
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class DialogCloseTest : public DialogTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(DialogCloseTest, aboutBox_resultFollowsHowItCloses) {
    Start();
    whenModal([this](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), "TAboutForm");
        EXPECT_EQ(in<QLabel>(dialog, "LabelProduct").text(), "Tavrel200 Programmer Wizard");
        GetParam().close(dialog);
    });
    find<QAction>("About1")->trigger();
    EXPECT_EQ(app().dialogs.TAboutForm.modalResult(), GetParam().result);
}

// The last argument builds each test's name from its case. GoogleTest wants these names unique and
// made of letters, digits and underscores, so a new case needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(
    Gui, DialogCloseTest,
    ::testing::Values(
        CloseCase{"okButton", [](QDialog& d) { QTest::mouseClick(&in<QPushButton>(d, "BitBtnOK"), Qt::LeftButton); },
                  ModalResult::Ok},
        CloseCase{"escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, ModalResult::Cancel},
        CloseCase{"closeBox", [](QDialog& d) { d.close(); }, ModalResult::Cancel}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, readAddress_okKeepsTypedValuesAndEscapeKeepsTheOldOnes) {
    Start();
    auto* readAddress = find<QAction>("ReadAddress1");
    whenModal([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Specify Read Address");
        auto& address = in<QLineEdit>(dialog, "EditAddr");
        EXPECT_EQ(address.text(), "0x00000000");
        // Selecting the old text first makes the typed keys replace it; otherwise they would be
        // added to 0x00000000.
        address.selectAll();
        QTest::keyClicks(&address, "0x1234");
        auto& length = in<QSpinBox>(dialog, "SpinEditRD");
        EXPECT_EQ(length.value(), 16);
        length.selectAll();
        QTest::keyClicks(&length, "48");
        QTest::mouseClick(&in<QPushButton>(dialog, "BitBtnOK"), Qt::LeftButton);
    });
    readAddress->trigger();
    // The typed 0x1234 is stored as 0x1230, rounded down to a multiple of 16. The length 48 is
    // such a multiple already and stays as typed.
    EXPECT_EQ(app().readAddress.readAddress, 0x1230u);
    EXPECT_EQ(app().readAddress.readLength, 48);

    // The second opening shows the rounded address, not the typed one. The new entry 0x5550 is
    // itself a multiple of 16, so if 0x1230 is still there afterwards, Escape dropped the entry
    // and rounding had no part in it.
    whenModal([](QDialog& dialog) {
        auto& address = in<QLineEdit>(dialog, "EditAddr");
        EXPECT_EQ(address.text(), "0x00001230");
        address.selectAll();
        QTest::keyClicks(&address, "0x5550");
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    readAddress->trigger();
    EXPECT_EQ(app().readAddress.readAddress, 0x1230u);
    EXPECT_EQ(app().readAddress.readLength, 48);
}

TEST_F(DialogTest, fixedDataDialog_emptyDataKeepsItOpenWithFocusOnTheData) {
    Start();
    choosePart("RadioButtonCPT", "CPT2816QN24-A1");
    app().state.fileLoaded = true;  // a loaded object file is all the dialog asks for
    bool stayedOpen = false;
    whenModal([&](QDialog& dialog) {
        auto& address = in<QLineEdit>(dialog, "AddrEditSN");
        EXPECT_EQ(address.text(), "0x08000000");
        // Two columns: the two areas side by side.
        auto& mainArea = in<QRadioButton>(dialog, "RadioGrpSNItem0");
        auto& eepArea = in<QRadioButton>(dialog, "RadioGrpSNItem1");
        EXPECT_EQ(mainArea.y(), eepArea.y());
        EXPECT_LT(mainArea.x(), eepArea.x());
        // Picking the other area rewrites the address field: 0x08000000 becomes 0x08010000, a
        // start 0x10000 higher.
        QTest::mouseClick(&eepArea, Qt::LeftButton);
        settle();
        EXPECT_EQ(address.text(), "0x08010000");

        QTest::mouseClick(&in<QPushButton>(dialog, "BitBtnOK"), Qt::LeftButton);
        settle();
        // Noted while the dialog is still up and checked after it, because once Cancel has closed
        // the dialog it is hidden whether or not OK was refused.
        stayedOpen = dialog.isVisible();
        auto& data = in<QLineEdit>(dialog, "EditDataSN");
        EXPECT_EQ(dialog.focusWidget(), &data);
        // The keys go in as small letters and must come out as capitals, ab1 becoming AB1.
        QTest::keyClicks(&data, "ab1");
        settle();
        EXPECT_EQ(data.text(), "AB1");
        QTest::mouseClick(&in<QPushButton>(dialog, "BitBtnCancel"), Qt::LeftButton);
    });
    QTest::mouseClick(find<QPushButton>("ButtonCfgSN"), Qt::LeftButton);

    EXPECT_TRUE(stayedOpen);
    // The refusal of the empty data is the second box; one had been shown before it.
    ASSERT_EQ(fakes.prompts.shown.size(), 2u);
    EXPECT_EQ(fakes.prompts.shown[1].text, "请输入有效的序列号数据!");
    EXPECT_EQ(app().dialogs.TConfigSNForm.modalResult(), ModalResult::Cancel);
}

TEST_F(DialogTest, logConfig_customerFileWithoutANameIsRefusedThenTheChoiceIsSaved) {
    Start();
    bool stayedOpen = false;
    whenModal([&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Config Log File.");
        auto& name = in<QLineEdit>(dialog, "EditLogName");
        // The controls that serve only the customer's own file. They must be disabled while the
        // first choice is checked and enabled as soon as the second one is.
        QWidget* customerOnly[] = {&name, &in<QPushButton>(dialog, "SpeedButtonOP"), &in<QGroupBox>(dialog, "RadioGrpMod")};
        EXPECT_TRUE(in<QCheckBox>(dialog, "CheckBoxLog").isChecked());
        EXPECT_TRUE(in<QRadioButton>(dialog, "RadioGrpCreatItem0").isChecked());
        EXPECT_EQ(name.text(), "ZUVa2021.log");
        for (QWidget* widget : customerOnly) EXPECT_FALSE(widget->isEnabled()) << widget->objectName().toStdString();

        in<QRadioButton>(dialog, "RadioGrpCreatItem1").click();
        settle();
        for (QWidget* widget : customerOnly) EXPECT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
        in<QRadioButton>(dialog, "RadioGrpModItem2").click();
        // With the name emptied, the first OK must refuse, leave the dialog open and put the focus
        // on the name field. Only the second OK, with line.log typed in, may close it.
        name.selectAll();
        QTest::keyClick(&name, Qt::Key_Backspace);
        QTest::mouseClick(&in<QPushButton>(dialog, "OK"), Qt::LeftButton);
        settle();
        stayedOpen = dialog.isVisible();
        EXPECT_EQ(dialog.focusWidget(), &name);
        QTest::keyClicks(&name, "line.log");
        QTest::mouseClick(&in<QPushButton>(dialog, "OK"), Qt::LeftButton);
    });
    find<QAction>("ConfigLogFile1")->trigger();

    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(fakes.prompts.shown.size(), 2u);
    EXPECT_EQ(fakes.prompts.shown[1].text, "请输入有效的Log文件名称！");
    // Binary mode keeps the CR LF pairs as they stand in the file, and the expected text spells
    // them out. Customer and CusDef2 come from the two radio choices, and SpcFile carries the name
    // typed after the refusal.
    std::ifstream config(workDir / "GenLogX.cfg", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(config), {}),
              "[ConfigLog]\r\nEnLog\r\nCustomer\r\nCusDef2\r\nSpcFile=line.log\r\n[EndCfg]\r\n");
}

// Every dialog as an operator closes it from the keyboard: Enter, wherever the focus is when
// it opens, presses the default button; Escape cancels.
struct KeyCloseCase {
    const char* name;
    // Opens the dialog and returns only when it has closed, so it is called after the key press
    // has been handed to whenModal.
    std::function<void(App&, QWidget& window)> open;
    Qt::Key key;
    // Qt's own code, compared with dialog.result(); CloseCase compares the form's ModalResult
    // instead.
    QDialog::DialogCode result;
    std::function<void(QDialog&)> fill = nullptr;  // what Enter needs before it may close
};

void PrintTo(const KeyCloseCase& c, std::ostream* os) { *os << c.name; }

// The name is an objectName that must exist in the given window, as the pointer found is used at
// once. The same holds for Click below.
void Trigger(QWidget& window, const char* action) { window.findChild<QAction*>(action)->trigger(); }
void Click(QWidget& window, const char* button) { window.findChild<QAbstractButton*>(button)->click(); }
// A part with option bytes, and a file loaded, as the serial-number dialog and the option
// byte editor ask for.
void ChooseCptPartWithFile(App& app) {
    ASSERT_TRUE(ChoosePartNamed(app, "CPT2816QN24-A1"));
    app.state.fileLoaded = true;
    // The core was changed directly, so the widgets need a pass of the event loop to follow. The
    // callers click a button next, and Qt ignores click() on a button that is still disabled.
    QApplication::processEvents();
}

class DialogKeysTest : public DialogTest, public ::testing::WithParamInterface<KeyCloseCase> {};

TEST_P(DialogKeysTest, keyFromTheFirstFocus_closesWithItsResult) {
    Start();
    const KeyCloseCase& c = GetParam();
    bool closed = false;
    // Neither Rejected (0) nor Accepted (1), so a handler that did not run cannot pass as one that
    // closed the dialog.
    int result = -1;
    std::string focus;
    whenModal([&](QDialog& dialog) {
        if (c.fill) c.fill(dialog);
        // focusWidget() is null when no control in the dialog has the focus; the key then goes to
        // the dialog itself. The name is kept for the failure message, as Enter can act
        // differently from one control to another.
        QWidget* target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
        focus = target->objectName().toStdString();
        QTest::keyClick(target, c.key);
        closed = !dialog.isVisible();
        result = dialog.result();
    });
    c.open(app(), window());
    EXPECT_TRUE(closed) << "focus on " << focus;
    EXPECT_EQ(result, c.result) << "focus on " << focus;
}

// Openers shared by the key cases and the tab order test. Each takes the App and the window,
// whichever of the two it needs, so that both can call them in the same way.
const auto kOpenAbout = [](App&, QWidget& w) { Trigger(w, "About1"); };
const auto kOpenReadAddress = [](App&, QWidget& w) { Trigger(w, "ReadAddress1"); };
const auto kOpenLogConfig = [](App&, QWidget& w) { Trigger(w, "ConfigLogFile1"); };
const auto kOpenChipSelection = [](App&, QWidget& w) { Click(w, "DevButton"); };
// This dialog is asked for by a call into the core, not through a menu item or button.
const auto kOpenBinOffset = [](App& app, QWidget&) { AskBinOffset(app); };
const auto kOpenSerialNumbers = [](App& app, QWidget& w) {
    ChooseCptPartWithFile(app);
    Click(w, "ButtonCfgSN");
};
const auto kOpenOptionBytes = [](App& app, QWidget& w) {
    ChooseCptPartWithFile(app);
    Click(w, "ButtonOpt");
};
// Empty data keeps the serial number dialog open, so Enter can close it only after this has run.
// The Escape case goes without, since cancelling asks for no data.
const auto kFillSerialData = [](QDialog& d) { QTest::keyClicks(d.findChild<QLineEdit*>("EditDataSN"), "AB"); };

INSTANTIATE_TEST_SUITE_P(
    Gui, DialogKeysTest,
    ::testing::Values(
        KeyCloseCase{"aboutEnter", kOpenAbout, Qt::Key_Return, QDialog::Accepted},
        KeyCloseCase{"aboutEscape", kOpenAbout, Qt::Key_Escape, QDialog::Rejected},
        KeyCloseCase{"readAddressEnter", kOpenReadAddress, Qt::Key_Return, QDialog::Accepted},
        KeyCloseCase{"readAddressEscape", kOpenReadAddress, Qt::Key_Escape, QDialog::Rejected},
        KeyCloseCase{"logConfigEnter", kOpenLogConfig, Qt::Key_Return, QDialog::Accepted},
        KeyCloseCase{"logConfigEscape", kOpenLogConfig, Qt::Key_Escape, QDialog::Rejected},
        KeyCloseCase{"chipSelectionEnter", kOpenChipSelection, Qt::Key_Return, QDialog::Accepted},
        KeyCloseCase{"chipSelectionEscape", kOpenChipSelection, Qt::Key_Escape, QDialog::Rejected},
        KeyCloseCase{"binOffsetEnter", kOpenBinOffset, Qt::Key_Return, QDialog::Accepted},
        KeyCloseCase{"binOffsetEscape", kOpenBinOffset, Qt::Key_Escape, QDialog::Rejected},
        KeyCloseCase{"serialNumbersEnter", kOpenSerialNumbers, Qt::Key_Return, QDialog::Accepted, kFillSerialData},
        KeyCloseCase{"serialNumbersEscape", kOpenSerialNumbers, Qt::Key_Escape, QDialog::Rejected},
        KeyCloseCase{"optionBytesEnter", kOpenOptionBytes, Qt::Key_Return, QDialog::Accepted},
        KeyCloseCase{"optionBytesEscape", kOpenOptionBytes, Qt::Key_Escape, QDialog::Rejected}),
    [](const auto& info) { return std::string(info.param.name); });

// The controls Tab visits, from the one that has the focus, once round; the radio buttons
// the binder makes stand where their group box stands.
QStringList TabChain(QWidget& window) {
    QStringList names;
    QWidget* start = window.focusWidget() ? window.focusWidget() : window.nextInFocusChain();
    QWidget* widget = start;
    // Qt's focus chain is a ring, so the walk is over when it meets its start again. The test
    // stands at the bottom because the start itself has to be looked at first.
    do {
        // A widget counts if it belongs to this very window, is not hidden within it and has the
        // Tab bit in its focus policy. Names with qt_ are Qt's inner parts, such as the line edit
        // inside a spin box, which would otherwise show up beside their owner.
        if (widget->window() == &window && widget->isVisibleTo(&window) && (widget->focusPolicy() & Qt::TabFocus) &&
            !widget->objectName().startsWith("qt_"))
            names << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != start);
    return names;
}

TEST_F(DialogTest, tabOrder_followsTheLayoutInEveryWindow) {
    Start();
    // mid() cuts the list so that it begins at DevButton; what the walk meets before that is left
    // out. The empty string in the expected list stands for a control without an objectName.
    EXPECT_EQ(TabChain(window()).mid(TabChain(window()).indexOf("DevButton")),
              (QStringList{"DevButton", "RadioGpVoltItem0", "RadioGpVoltItem1", "RadioGroupBitFItem0",
                           "RadioGroupBitFItem1", "ChkBoxBlkEr", "PageControlSet", "SNEdit1", "GainEdit", "AddrEdit",
                           "CheckBoxSN", "ChkBoxPCSN", "ChkBoxSNDP", "SNOrderChk", "SNRangeEdit", "ButtonCfgSN", "ComboBoxCOM", "",
                           "BitBtnFindDev", "InfoMemo"}));
    // The chip chooser first: the read-address dialog leaves channel 1 reading (there is no
    // programmer to answer), and a chip is not changed under a running step.
    const std::pair<std::function<void(App&, QWidget&)>, QStringList> dialogs[] = {
        {kOpenChipSelection, {"ListBoxCP", "BitBtnOK", "BitBtnNO"}},
        {kOpenAbout, {"BitBtnOK"}},
        {kOpenReadAddress, {"EditAddr", "SpinEditRD", "BitBtnOK"}},
        {kOpenLogConfig, {"CheckBoxLog", "RadioGrpCreatItem0", "RadioGrpCreatItem1", "RadioGrpModItem0",
                          "RadioGrpModItem1", "RadioGrpModItem2", "EditLogName", "SpeedButtonOP", "OK"}},
        {kOpenBinOffset, {"EditOfsAddr", "BitBtn1"}},
        {kOpenSerialNumbers, {"AddrEditSN", "RadioGrpSNItem0", "RadioGrpSNItem1", "RadioGroupFMItem0",
                              "RadioGroupFMItem1", "EditDataSN", "BitBtnOK", "BitBtnCancel"}},
        {kOpenOptionBytes, {"BitBtnOK", "BitBtnNG", "ButtonA0", "ButtonA1"}},
    };
    // Each pass sets its handler, opens one dialog, compares the walk and rejects the dialog.
    // Without the reject the opening would not return and the next entry would not be reached.
    for (const auto& [open, expected] : dialogs) {
        whenModal([&expected](QDialog& dialog) {
            EXPECT_EQ(TabChain(dialog), expected) << dialog.objectName().toStdString();
            dialog.reject();
        });
        open(app(), window());
    }
}

// Every shortcut of the main menu, pressed on the window, runs its item (here without a chip
// each is refused, or opens its dialog); Ctrl+X last, as it closes the window.
TEST_F(DialogTest, everyMenuShortcutRunsItsItem) {
    Start();
    const std::pair<QKeySequence, const char*> shortcuts[] = {
        {Qt::Key_F1, "About1"},          {Qt::Key_F2, "SaveFile1"},
        {Qt::Key_F3, "Execute1"},        {Qt::CTRL | Qt::Key_F2, "SavetoProjectFile1"},
        {Qt::CTRL | Qt::Key_F3, "LoadFromProjectFile1"}, {Qt::Key_F4, "Download1"},
        {Qt::Key_F5, "AutoProgram1"},    {Qt::Key_F7, "BlankCheck1"},
        {Qt::Key_F8, "EraseChip1"},      {Qt::Key_F9, "Programming1"},
        {Qt::Key_F10, "Verification1"},  {Qt::CTRL | Qt::Key_O, "ReadOptionByte1"},
        {Qt::Key_F11, "WriteOptionByte1"}, {Qt::CTRL | Qt::Key_I, "ReadMG32xxChipID1"},
        {Qt::Key_F12, "ReadChipMemory1"}, {Qt::CTRL | Qt::Key_X, "Exit1"},
    };
    // Qt matches a window's shortcuts only while that window is active, so without this the keys
    // could go nowhere.
    window().activateWindow();
    for (const auto& [keys, name] : shortcuts) {
        auto* action = find<QAction>(name);
        ASSERT_NE(action, nullptr) << name;
        int runs = 0;
        // Counting the signal, not the effect, lets a command that is refused for want of a chip
        // still count as run. The connection is cut at the end of each pass because the lambda
        // refers to runs, which lives for one pass only.
        const auto connection = QObject::connect(action, &QAction::triggered, [&runs] { ++runs; });
        // F1 opens a modal box inside the key press, so its closing has to be arranged first or
        // keySequence would not come back.
        if (std::string(name) == "About1") whenModal([](QDialog& dialog) { dialog.reject(); });
        QTest::keySequence(&window(), keys);
        settle();
        EXPECT_EQ(runs, 1) << name << " " << keys.toString().toStdString();
        QObject::disconnect(connection);
    }
    EXPECT_FALSE(window().isVisible());
}

}  // namespace
}  // namespace tavrel::gui

namespace tavrel::gui {
namespace {

// The save dialog as the operator uses it: another filter chosen, a name typed without
// a suffix; the suffix that comes back is the chosen filter's.
TEST(SaveFileDialog, aNameWithoutSuffixTakesTheChosenFiltersOne) {
    // The process id in the name keeps test processes that run side by side out of each other's
    // folder.
    const fs::path dir = fs::temp_directory_path() / ("tavrel-save-dialog-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    FileDialogSpec request;
    request.filters = {{"All Binary Files(*.BIN)", "*.BIN"}, {"Intel Hex Files(*.HEX)", "*.HEX"},
                       {"Motorola S-record Files(*.mot)", "*.S19"}};
    request.defaultExtension = "*.bin";
    // The dialog's filter index counts from 1 and the combo box from 0, hence the filter - 1
    // below. The third suffix follows the pattern *.S19 and not the *.mot in the filter's caption.
    for (const auto& [filter, suffix] : {std::pair{1, ".bin"}, {2, ".hex"}, {3, ".s19"}}) {
        // RunFileDialog blocks, so the steps wait in a timer that fires in the dialog's own event
        // loop. filter is copied into the lambda by name.
        QTimer::singleShot(0, [&, filter = filter] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->setDirectory(QString::fromStdString(dir.string()));
            auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
            ASSERT_NE(types, nullptr);
            // Setting the index from code does not send textActivated, which Qt keeps for a user's
            // choice, so the signal on the next line is needed as well.
            types->setCurrentIndex(filter - 1);
            emit types->textActivated(types->itemText(filter - 1));  // what the operator's pick emits
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText("out");
            // accept is protected in QFileDialog, so it is reached by its name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        // Set afresh on each pass, so that the second and third passes can return their index only
        // through the pick made in the combo box.
        request.filterIndex = 1;
        const auto choice = RunFileDialog(nullptr, request, QFileDialog::AcceptSave);
        ASSERT_TRUE(choice.has_value());
        EXPECT_EQ(fs::path(choice->path).filename().string(), std::string("out") + suffix);
        EXPECT_EQ(choice->filterIndex, filter);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrel::gui
