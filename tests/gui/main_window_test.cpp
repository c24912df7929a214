// The main window offscreen: controls found by objectName, drawn from the core's state.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTabWidget>
#include <QTableView>
#include <filesystem>
#include <fstream>

#include "shell/chip_selection.h"
#include "desktop.h"
#include "fakes.h"
#include "form_binder.h"
#include "main_window.h"
#include "message_memo.h"
#include "station_view.h"
#include "qt_printers.h"

namespace tavrel::gui {
namespace {

namespace fs = std::filesystem;

// Runs the whole Desktop on fake ports, prompts and dialogs, and checks that the widgets mirror
// the core's state and that clicks, keys and menu items reach the core. Every test calls Start,
// which builds the Desktop in a temporary folder named after the process and runs the event loop
// until start-up is done; window, find and memo may be used only after that. Widgets can follow a
// change in the core one pass of the event loop later, so many tests process events before
// checking. TearDown destroys the Desktop before it deletes the folder.
class MainWindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        desktop.reset();
        fs::remove_all(workDir);
    }

    void Start(int portCount = 0, StationRecordFiles recordFiles = {}) {
        // The ports have to be listed before the Desktop is built, so that start-up finds them.
        // Start(4) lists /dev/ttyUSB0 to /dev/ttyUSB3.
        for (int i = 0; i < portCount; ++i) fakes.portLister.ports.push_back("/dev/ttyUSB" + std::to_string(i));
        fs::create_directories(workDir);
        desktop = std::make_unique<Desktop>(fakes.platform,
                                            StartupContext{(workDir / "tavrel200").string(), {}, workDir.string()},
                                            std::move(recordFiles));
        window().show();
        // Start-up finishes from within the event loop. The limit of 100 passes turns a start-up
        // that hangs into a failed assertion below instead of an endless loop, and the extra pass
        // afterwards lets the widgets catch up.
        for (int i = 0; i < 100 && !desktop->app().startupDone; ++i) QApplication::processEvents();
        QApplication::processEvents();
        ASSERT_TRUE(desktop->app().startupDone);
    }

    QWidget& window() { return *desktop->windowWidget(); }
    template <class T>
    T* find(const char* name) {
        return window().findChild<T*>(name);
    }
    MessageMemo& memo() { return *find<MessageMemo>("InfoMemo"); }
    // Presses the left button on the given line of the memo, as far as it is in sight.
    void clickLine(int line, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const int height = memo().fontMetrics().lineSpacing();
        const int first = memo().verticalScrollBar()->value();
        QTest::mouseClick(memo().viewport(), Qt::LeftButton, modifiers, QPoint(10, (line - first) * height + height / 2));
    }

    // Declared before desktop, which is built on fakes.platform, so that it is destroyed after it.
    // Keep this order.
    testing::FakePlatform fakes;
    fs::path workDir = fs::temp_directory_path() / ("tavrel-gui-" + std::to_string(::getpid()));
    std::unique_ptr<Desktop> desktop;
};

TEST_F(MainWindowTest, startsWithCaptionTitleAndPanelLines) {
    Start();
    EXPECT_EQ(window().windowTitle(), "Tavrel200FG Programmer Wizard");
    EXPECT_EQ(QCoreApplication::applicationName(), "Tavrel200FG");
    EXPECT_EQ(memo().toPlainText(),
              "\n> 14:03:22 Hello Tavrel200SC User! ------ 2022/5/26"
              "\n> 14:03:22 File of \"TavrelSCX.FWR\" not Found!");
    // Start-up itself shows one box, which is why tests that count boxes either clear the list
    // first or look for a particular one.
    ASSERT_EQ(fakes.prompts.shown.size(), 1u);
    EXPECT_EQ(fakes.prompts.shown[0].text, "文件\"TavrelSCX.FWR\"没有找到，请确认！");
    EXPECT_EQ(find<QLabel>("InfoPanel")->text(), "Device = ??????");
    EXPECT_EQ(find<QWidget>("MCUNameEdit")->property("text").toString(), "请选择目标MCU的型号...");
}

TEST_F(MainWindowTest, everyCoreControlHasItsWidget) {
    Start();
    // On failure the names of the controls left without a widget are printed, so a missing widget
    // or a changed objectName can be traced at once.
    EXPECT_TRUE(desktop->window().binder().unboundControls().isEmpty())
        << desktop->window().binder().unboundControls().join(", ").toStdString();
    auto* tabs = find<QTabWidget>("ViewPageCtrl");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(0), "Chip Setting");
    EXPECT_EQ(tabs->tabText(1), "Main Flash");
    EXPECT_EQ(tabs->tabText(2), "NVM Data");
    EXPECT_FALSE(tabs->isTabVisible(2));
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(find<QTabWidget>("PageControlSet")->tabText(0), "序列号设置");
    EXPECT_NE(window().findChild<QObject*>("Timer1"), nullptr);
}

// The long-lived dialogs and those made for one opening, each drawn from the .ui of its form.
TEST_F(MainWindowTest, everyControlOfEveryDialogHasItsWidget) {
    Start();
    // These three are not kept by the Desktop, so the test owns the form and the dialog. Each
    // dialog gives its form back through form(), so the forms are declared first and destroyed
    // last.
    TChipSelForm chipSelection(desktop->app());
    TSetAddressForm readAddress;
    TOperatorLotForm operatorAndLot;
    const auto chipDialog = MakeFormDialog(chipSelection, &window());
    const auto addressDialog = MakeFormDialog(readAddress, &window());
    const auto operatorDialog = MakeFormDialog(operatorAndLot, &window());
    ASSERT_TRUE(chipDialog && addressDialog && operatorDialog);
    for (FormDialog* dialog : {&desktop->TFormOfsAddr(), &desktop->TConfigSNForm(), &desktop->TLogCfgForm(),
                               &desktop->TCfgCPTxOptForm(), &desktop->TAboutForm(), chipDialog.get(),
                               addressDialog.get(), operatorDialog.get()}) {
        const QString name = QString::fromStdString(dialog->form().name());
        EXPECT_EQ(dialog->objectName(), name);
        EXPECT_TRUE(dialog->binder().unboundControls().isEmpty())
            << name.toStdString() << ": " << dialog->binder().unboundControls().join(", ").toStdString();
    }
}

TEST_F(MainWindowTest, dialogsHaveTheirFixedSizes) {
    Start();
    TSetAddressForm readAddress;
    const auto addressDialog = MakeFormDialog(readAddress, &window());
    const std::pair<FormDialog*, QSize> cases[] = {{addressDialog.get(), {375, 223}},
                                                   {&desktop->TFormOfsAddr(), {319, 185}},
                                                   {&desktop->TAboutForm(), {383, 234}}};
    for (const auto& [dialog, size] : cases) {
        EXPECT_EQ(dialog->size(), size) << dialog->objectName().toStdString();
        // Equal minimum and maximum sizes are how Qt fixes a window's size; one of them alone
        // would still let it be resized in one direction.
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << dialog->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, isFixedSize) {
    Start();
    EXPECT_EQ(window().minimumSize(), window().maximumSize());
    EXPECT_EQ(window().width(), 846);
}

TEST_F(MainWindowTest, buttonBarOrderCaptionsAndHints) {
    Start();
    // Each entry is objectName, caption and hint, joined by bars. SpdBtnLoadMore has no hint, so
    // its entry ends in a bar.
    const QStringList expected = {"SpdBtnExit|退出|Exit Application",
                                  "SpdBtnOpen|&加载数据|Load Object File",
                                  "SpdBtnLoadMore|加载更多数据|",
                                  "SpdBtnDownLoad|下载|下载目标程序到编程器的FLASH中",
                                  "SpdBtnLdPrj|打开工程|加载工程文件",
                                  "AutoSpdBtn|自动|编程、校验并写入Option Bytes",
                                  "SpdBtnBlankChk|查空|目标MCU Flash查空",
                                  "SpdBtnErase|擦除|在线擦除目标MCU Flash",
                                  "SpdBtnProg|编程|将目标代码写入到MCU的Flash中",
                                  "SpdBtnVerify|校验|编程数据的校验",
                                  "SpdBtnWrtOPB|写Option Byte|Option Bytes的写入"};
    QLayout* bar = find<QWidget>("PanelBtns")->layout();
    QStringList shown;
    // The walk goes through the layout because its index order is the order on the bar, which a
    // search among the children would not promise. A spacer has no widget, and the cast then gives
    // null, so it is passed over.
    for (int i = 0; i < bar->count(); ++i)
        if (auto* button = qobject_cast<QAbstractButton*>(bar->itemAt(i)->widget()))
            shown << button->objectName() + "|" + button->text() + "|" + button->toolTip();
    EXPECT_EQ(shown, expected);
    // A hidden button keeps its place in the layout, so SpdBtnLdPrj is part of the list above
    // although the window does not show it.
    EXPECT_FALSE(find<QWidget>("SpdBtnLdPrj")->isVisible());
    EXPECT_TRUE(find<QWidget>("SpdBtnProg")->isVisible());
}

// Turns a menu into text so that items, order, separators and shortcuts can be compared in one go:
// "-" for a separator, otherwise the caption with its "&" and, if there is one, the shortcut, as
// in "About F1".
QStringList MenuEntries(QMenu* menu) {
    QStringList entries;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            entries << "-";
            continue;
        }
        QString entry = action->text();
        if (!action->shortcut().isEmpty()) entry += " " + action->shortcut().toString();
        entries << entry;
    }
    return entries;
}

TEST_F(MainWindowTest, mainMenuItemsSeparatorsAndShortcuts) {
    Start();
    QStringList topLevel;
    for (QAction* action : find<QMenuBar>("MainMenu1")->actions()) topLevel << action->text();
    EXPECT_EQ(topLevel, (QStringList{"&File", "&Command", "Start Off-line Progrm", "Read Address", "&View", "&Help"}));
    EXPECT_EQ(MenuEntries(find<QMenu>("File1")),
              (QStringList{"&Load Object File F3", "Load NVM Data File", "&Save Memory to File F2",
                           "Save NVM Data to File", "-", "Save to Project File Ctrl+F2",
                           "Load From Project File Ctrl+F3", "-", "Config Log File", "Production &Record...",
                           "Operator and &Lot...", "-", "E&xit Ctrl+X"}));
    EXPECT_EQ(MenuEntries(find<QMenu>("Command1")),
              (QStringList{"Select &Chip... F6", "-", "&Download F4", "-", "&Auto Program F5", "-", "&Blank Check F7", "&Erase Chip F8",
                           "&Programming F9", "&Verification F10", "-", "Read NVM Data Ctrl+O",
                           "Write NVM Byte F11", "-", "&Read Chip ID Ctrl+I", "Read Chip &UID After Auto",
                           "Read Chip Memory F12", "-",
                           "Do Firmware Upgrade"}));
    EXPECT_EQ(MenuEntries(find<QMenu>("View1")), QStringList{"&Station View Ctrl+T"});
    EXPECT_EQ(MenuEntries(find<QMenu>("Help1")), QStringList{"About F1"});
    // The UID read is a check item: its tick and the station's setting go together.
    auto* readUid = find<QAction>("ReadUidAfterAuto1");
    ASSERT_NE(readUid, nullptr);
    EXPECT_TRUE(readUid->isCheckable());
    EXPECT_FALSE(readUid->isChecked());
    // Triggering a check item flips its tick. The setting in the core is checked beside it each
    // time, and the second trigger must take both back.
    readUid->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(desktop->app().state.readChipUidAfterAuto);
    EXPECT_TRUE(readUid->isChecked());
    readUid->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(desktop->app().state.readChipUidAfterAuto);
    EXPECT_FALSE(readUid->isChecked());
}

// What the window must look like for a number of ports found. The height and the top are in
// pixels; gauges numbered above visibleGauges must be hidden.
struct LayoutCase {
    int ports;
    int memoHeight;
    int firstGaugeTop;
    int visibleGauges;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.ports << " ports"; }

class ChannelLayoutGui : public MainWindowTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ChannelLayoutGui, gaugesAndPanelFollowThePortCount) {
    const LayoutCase c = GetParam();
    Start(c.ports);
    EXPECT_EQ(memo().height(), c.memoHeight);
    EXPECT_EQ(find<QProgressBar>("Gauge1")->y(), c.firstGaugeTop);
    for (int i = 1; i <= 8; ++i) {
        auto* gauge = find<QProgressBar>(("Gauge" + std::to_string(i)).c_str());
        EXPECT_EQ(gauge->isVisible(), i <= c.visibleGauges) << i;
        if (i <= c.visibleGauges) {
            // The bottom edges lie 19 pixels apart, counted upwards from 468 for the last visible
            // gauge. With four gauges the first ends at 468 - 3 * 19 = 411, with eight at 468 - 7
            // * 19 = 335.
            EXPECT_EQ(gauge->y() + gauge->height(), 468 - (c.visibleGauges - i) * 19) << i;
        }
    }
}

// The two cases stand on either side of the step: four ports show four gauges, and a fifth brings
// up all eight. The memo gives up 356 - 278 = 78 pixels for them.
INSTANTIATE_TEST_SUITE_P(Gui, ChannelLayoutGui,
                         ::testing::Values(LayoutCase{4, 356, 393, 4}, LayoutCase{5, 278, 317, 8}),
                         [](const auto& info) { return std::to_string(info.param.ports) + "ports"; });

TEST_F(MainWindowTest, clearInformationLeavesNoLine) {
    Start();
    find<QAction>("ClearInformation1")->trigger();
    EXPECT_TRUE(desktop->app().panel.lines().empty());
    EXPECT_TRUE(memo().toPlainText().isEmpty());
    desktop->app().panel.AddMessageLine("next");
    // The line break that leads the start-up text must not come back: the first message after
    // clearing is the whole text.
    EXPECT_EQ(memo().toPlainText(), "> 14:03:22 next");
}

TEST_F(MainWindowTest, copyInformationCopiesOnlyASelection) {
    Start();
    // A known text is put in the clipboard first, so that a copy made without a selection would
    // show by overwriting it.
    QApplication::clipboard()->setText("before");
    find<QAction>("CopytoCli1")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "before");

    clickLine(1);
    find<QAction>("CopytoCli1")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "> 14:03:22 Hello Tavrel200SC User! ------ 2022/5/26");

    // Shift extends the selection by whole lines; Ctrl+C in the memo copies as the menu does.
    clickLine(2, Qt::ShiftModifier);
    QTest::keyClick(&memo(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              "> 14:03:22 Hello Tavrel200SC User! ------ 2022/5/26\n> 14:03:22 File of \"TavrelSCX.FWR\" not Found!");
}

TEST_F(MainWindowTest, memoFollowsNewLinesUnlessScrolledBack) {
    Start();
    MessagePanel& panel = desktop->app().panel;
    for (int i = 0; i < 500; ++i) panel.AddLine("line " + std::to_string(i));
    QCoreApplication::processEvents();  // the memo redraws once per pass of the event loop
    QScrollBar& bar = *memo().verticalScrollBar();
    EXPECT_EQ(bar.value(), bar.maximum());
    // The three start-up lines and the 500 added make 503. The bar counts lines, so its maximum is
    // 503 less the rows in sight, above 400 as long as fewer than 103 rows fit.
    EXPECT_GT(bar.maximum(), 400);

    bar.setValue(10);  // the operator reads back
    panel.AddLine("newest");
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.value(), 10);
    clickLine(12);
    find<QAction>("CopytoCli1")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "line 9");  // three lines precede line 0

    // Whether the memo follows depends on where the bar stands when a line comes in, so going back
    // to the end is enough to make it follow again.
    bar.setValue(bar.maximum());
    panel.AddLine("after");
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.value(), bar.maximum());
    find<QAction>("ClearInformation1")->trigger();
    EXPECT_EQ(bar.maximum(), 0);
    find<QAction>("CopytoCli1")->trigger();  // the selection went with the lines
    EXPECT_EQ(QApplication::clipboard()->text(), "line 9");
}

TEST_F(MainWindowTest, statusBarPanels) {
    Start();
    // Only labels directly on the status bar are its panels; a label nested deeper would upset the
    // count and the indexes below.
    const auto panels = find<QStatusBar>("StatusBarX")->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(panels.size(), 4);
    EXPECT_EQ(panels[0]->text(), "文件校验和：");
    EXPECT_EQ(panels[0]->width(), 160);
    EXPECT_EQ(panels[1]->text(), "芯片校验和：");
    EXPECT_EQ(panels[2]->width(), 420);
    EXPECT_EQ(panels[3]->width(), 360);
}

TEST_F(MainWindowTest, gridHeadersAndColumnWidths) {
    Start();
    auto* grid = find<QTableView>("HexViewer");
    ASSERT_NE(grid->model(), nullptr);
    // Column 0 holds the addresses, so the byte columns are shifted by one: column 1 is headed 0
    // and column 16 is headed F. Column 17 comes after the bytes.
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "  0");
    EXPECT_EQ(grid->model()->headerData(16, Qt::Horizontal).toString(), "  F");
    EXPECT_GE(grid->columnWidth(0), 70);  // wide enough for a whole address, at least as designed
    EXPECT_EQ(grid->columnWidth(5), 25);
    EXPECT_EQ(grid->columnWidth(17), 130);
}

TEST_F(MainWindowTest, longLivedDialogsExistWithTheirCaptions) {
    Start();
    EXPECT_EQ(desktop->TFormOfsAddr().windowTitle(), "设置BIN文件偏移地址");
    EXPECT_EQ(desktop->TConfigSNForm().windowTitle(), "Config S/N Constant");
    EXPECT_EQ(desktop->TLogCfgForm().windowTitle(), "Config Log File.");
    EXPECT_EQ(desktop->TCfgCPTxOptForm().windowTitle(), "Config Option Byte Wizard");
    EXPECT_EQ(desktop->TAboutForm().windowTitle(), "About");
}

// Space and Enter start a run only where no control has a use for them, and only once
// per key: a text field types the space, a check box ticks, the button bar starts the run.
TEST_F(MainWindowTest, spaceAndEnterStartTheRunOnlyWhereTheFocusedControlHasNoUseForThem) {
    Start();
    // Drops the box from start-up, so that the counts below begin at zero.
    fakes.prompts.shown.clear();
    desktop->app().main.CheckBoxSN.setChecked(true);
    QApplication::processEvents();
    auto* edit = find<QLineEdit>("SNEdit1");
    edit->clear();
    edit->setFocus();
    QApplication::processEvents();
    QTest::keyClick(edit, Qt::Key_Space);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), " ");  // the field gets its key, and nothing else happens
    auto* box = find<QAbstractButton>("ChkBoxBlkEr");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_TRUE(box->isChecked());
    // A check box goes down on the press and ticks on the release. One that stayed down would mean
    // that its release was swallowed on the way.
    EXPECT_FALSE(box->isDown());
    EXPECT_TRUE(fakes.prompts.shown.empty());

    auto* bar = find<QWidget>("PanelBtns");
    bar->setFocus();
    // Space and Return must each start one run, A must start none, and the lone release that
    // follows must not count as a second Return. That makes two boxes in all.
    QTest::keyClick(bar, Qt::Key_Space);
    QTest::keyClick(bar, Qt::Key_Return);
    QTest::keyClick(bar, Qt::Key_A);
    QTest::keyRelease(bar, Qt::Key_Return);  // a release with no press of its own starts nothing
    // No chip chosen: each start is refused with its box, once per key.
    ASSERT_EQ(fakes.prompts.shown.size(), 2u);
    EXPECT_EQ(fakes.prompts.shown[0].text, "请选择并确认芯片型号！");
}

// A Space or Enter whose release went to another window (a box that opened while the
// key was down) is spent: the Enter that later dismisses that box starts no run.
TEST_F(MainWindowTest, aKeyLetGoInABoxStartsNoRunWhenTheBoxIsDismissed) {
    Start();
    fakes.prompts.shown.clear();
    auto* bar = find<QWidget>("PanelBtns");
    window().activateWindow();
    bar->setFocus();
    QApplication::processEvents();
    // The keys that follow prove something only if the focus really is where the test puts it, so
    // this is asserted here and again for the box.
    ASSERT_EQ(QApplication::focusWidget(), bar);
    QTest::keyPress(bar, Qt::Key_Return);

    // A box comes up while the key is down, and takes it.
    QWidget box;
    auto* field = new QLineEdit(&box);
    box.show();
    box.activateWindow();
    field->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), field);
    // The release goes to the field, so the bar has seen a press without its release. This is the
    // state the test is about.
    QTest::keyRelease(field, Qt::Key_Return);
    // Enter dismisses it; its release reaches the main window.
    QTest::keyPress(field, Qt::Key_Return);
    box.close();
    window().activateWindow();
    bar->setFocus();
    QApplication::processEvents();
    // The bar now gets a release that matches its old press. If that press still counted, the two
    // would start a run, and the refusal for want of a chip would show up as a box.
    QTest::keyRelease(bar, Qt::Key_Return);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(fakes.prompts.shown.empty()) << fakes.prompts.shown.front().text;  // no run was asked for
}

// Enter on the focused chip chooser "..." opens it and starts no run.
TEST_F(MainWindowTest, enterOnTheChipChooserOpensItAndStartsNoRun) {
    Start();
    fakes.prompts.shown.clear();
    const std::size_t before = fakes.dialogs.shown.size();
    auto* chooser = find<QAbstractButton>("DevButton");
    window().activateWindow();
    chooser->setFocus();
    QApplication::processEvents();
    QTest::keyClick(chooser, Qt::Key_Return);
    // The click comes from a timer after the key event has been dealt with, so the checks have to
    // wait for it. isDown() below shows that the button has come up again.
    QTest::qWait(300);  // the animated click
    EXPECT_EQ(fakes.dialogs.shown.size(), before + 1);
    EXPECT_TRUE(fakes.prompts.shown.empty());
    EXPECT_FALSE(chooser->isDown());
}

// F6 reaches the chip chooser "...".
TEST_F(MainWindowTest, theChipChooserHasAShortcut) {
    Start();
    const std::size_t before = fakes.dialogs.shown.size();
    window().activateWindow();
    QTest::keyClick(&window(), Qt::Key_F6);
    ASSERT_EQ(fakes.dialogs.shown.size(), before + 1);
}

// The bars carry their state in words and colour; the grids show whole addresses.
TEST_F(MainWindowTest, barsSayTheirStateAndGridsShowWholeAddresses) {
    Start(8);
    MainForm& main = desktop->app().main;
    // The step covers 20 to 60 percent of the bar. With 64 of 128 done, half of those 40 points
    // are added: 20 + 20 = 40, as in "Program 40%".
    main.Gauges[0].beginCommand();
    main.Gauges[0].showStep("Program", 20, 60);
    main.Gauges[0].setMaximum(128);
    main.Gauges[0].setProgress(64);
    main.Gauges[1].showPassed();
    main.Gauges[2].showFailed("数据校验错误！");
    main.Gauges[3].showAbsent("not connected");
    QApplication::processEvents();
    struct Drawn {
        const char* name;
        QString text;
        int value;
        // Looked for in the bar's style sheet, so the rest of the style may change without failing
        // the test.
        const char* colour;
    };
    const Drawn expected[] = {{"Gauge1", "Program 40%", 40, "#1f4fd8"},
                              {"Gauge2", "PASS", 100, "#1a9e3a"},
                              {"Gauge3", "FAIL 数据校验错误！", 100, "#d01c1c"},
                              {"Gauge4", "not connected", 0, "#909090"}};
    for (const Drawn& d : expected) {
        auto* bar = find<QProgressBar>(d.name);
        EXPECT_TRUE(bar->isTextVisible()) << d.name;
        EXPECT_EQ(bar->text(), d.text) << d.name;
        EXPECT_EQ(bar->value(), d.value) << d.name;
        EXPECT_TRUE(bar->styleSheet().contains(d.colour)) << d.name;
    }
    EXPECT_FALSE(find<QProgressBar>("Gauge5")->isTextVisible());  // idle: nothing said

    auto* grid = find<QTableView>("HexViewer");
    // The width is measured in the grid's own font, so the check holds whatever font the machine
    // offers. The 4 pixels are room beside the text.
    EXPECT_GE(grid->columnWidth(0), grid->fontMetrics().horizontalAdvance("0x08000010") + 4);
}

// The station view draws the same state as the bars, with the shift's counters.
TEST_F(MainWindowTest, stationViewShowsTilesAndCounters) {
    Start(8);
    App& app = desktop->app();
    app.main.Gauges[0].showPassed();
    app.main.Gauges[1].showFailed("芯片没有响应！");
    app.main.Gauges[2].showAbsent("not connected");
    app.main.Gauges[3].beginCommand();
    // No progress is set, so the step stands at its start and the tile must read 65%.
    app.main.Gauges[3].showStep("Verify", 65, 95);
    app.main.Gauges[4].showAbandoned("操作被中止：重新查找设备！");
    app.totals.hostPassed = 3;
    app.totals.hostFailed = 1;
    app.totals.hostAbandoned = 2;  // no verdict: the yield is of the other four
    app.totals.okTotal = 7;
    window().activateWindow();
    QTest::keyClick(&window(), Qt::Key_T, Qt::ControlModifier);
    StationView& station = desktop->station();
    EXPECT_TRUE(station.isVisible());
    // Redraws the tiles and counters at once from the values set above, so the checks do not
    // depend on when the view would next update.
    station.refresh();
    // Tiles are numbered from 1 and the gauges from 0, so tile n shows Gauges[n - 1].
    auto tile = [&](int n) { return station.findChild<QLabel*>(QString("StationTile%1").arg(n))->text(); };
    EXPECT_TRUE(tile(1).contains("PASS"));
    EXPECT_TRUE(tile(2).contains("FAIL") && tile(2).contains("芯片没有响应！"));
    EXPECT_TRUE(tile(3).contains("not connected"));
    EXPECT_TRUE(tile(4).contains("Verify 65%"));
    EXPECT_TRUE(tile(5).contains("ABANDONED") && tile(5).contains("操作被中止：重新查找设备！"));
    EXPECT_FALSE(tile(5).contains("FAIL"));
    const QString counters = station.findChild<QLabel*>("StationCounters")->text();
    EXPECT_TRUE(counters.contains("Passed 3")) << counters.toStdString();
    EXPECT_TRUE(counters.contains("Failed 1"));
    // 3 passed out of 3 + 1 gives 75.0%. With the two abandoned ones counted it would be 3 of 6,
    // or 50.0%.
    EXPECT_TRUE(counters.contains("Yield 75.0%"));
    EXPECT_TRUE(counters.contains("OK 7"));
    EXPECT_TRUE(counters.contains("Abandoned 2"));
}

// The line's server away: the panel and the station view's status line say what waits.
TEST_F(MainWindowTest, stationViewSaysWhileTheLineDatabaseIsUnreachable) {
    fs::create_directories(workDir);
    StationRecordFiles files;
    // PostgreSQL's client library takes a host that begins with a slash as the folder of a Unix
    // socket. No such folder is made here, so connecting fails without any network being touched.
    files.database = "postgresql:///postgres?host=" + (workDir / "no-server").string() + "&user=tavrel";
    files.programPath = (workDir / "tavrel200").string();
    Start(0, files);
    StationView& view = desktop->station();
    view.show();
    auto* status = view.findChild<QLabel*>("StationLineStatus");
    ASSERT_NE(status, nullptr);
    // Waits for the failed connection to be reported: at most 500 passes with 10 ms each, about
    // five seconds, and no longer than needed.
    for (int i = 0; i < 500 && !status->isVisible(); ++i) {
        QApplication::processEvents();
        view.refresh();
        QTest::qWait(10);
    }
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), "Line database unreachable: 0 rows waiting");
    // The memo's line goes on after the bracket. The check stops there, so it does not depend on
    // the text that follows.
    EXPECT_NE(memo().toPlainText().indexOf("Line database unreachable: 0 rows waiting ("), -1);
}

TEST_F(MainWindowTest, textsTheProgramSetsAreShownWholeWhateverTheTypingLimit) {
    Start();
    MainForm& main = desktop->app().main;
    // Set through the core's form and not typed. The lowest 32-bit number takes eleven characters,
    // and a limit meant for typing must not cut it short.
    main.SNEdit1.setText("-2147483648");
    main.GainEdit.setText("0x1234");
    QApplication::processEvents();
    EXPECT_EQ(find<QLineEdit>("SNEdit1")->text(), "-2147483648");
    EXPECT_EQ(find<QLineEdit>("GainEdit")->text(), "0x1234");
    // Typing is still held to the limit once the text is back within it.
    main.GainEdit.setText("0x01");
    QApplication::processEvents();
    auto* gain = find<QLineEdit>("GainEdit");
    gain->setFocus();
    // Puts the cursor at the end without selecting, since typed keys would replace selected text
    // and so get round the limit under test.
    gain->end(false);
    QTest::keyClicks(gain, "23");
    EXPECT_EQ(gain->text(), "0x01");
}

// --record and --serial-state: the record is open once the window is up, a state file
// another run holds is refused in a box, and the File menu item stops the record.
TEST_F(MainWindowTest, recordFilesFromTheCommandLineAreTakenAtStartAndTheMenuStopsTheRecord) {
    // Start makes this folder too, but the lock below is taken before Start and needs it already.
    fs::create_directories(workDir);
    const std::string record = (workDir / "line.csv").string(), state = (workDir / "line.serial").string();
    SerialState otherRun;
    // Taken before Start and held to the end of the test, so that the Desktop finds the state file
    // in use.
    ASSERT_TRUE(otherRun.Lock(state));
    Start(0, StationRecordFiles{record, state});
    EXPECT_TRUE(desktop->records().recording());
    EXPECT_NE(memo().toPlainText().indexOf(QString::fromStdString("each chip's row goes to \"" + record)), -1);
    std::ifstream header(record);
    std::string first;
    std::getline(header, first);
    // rfind with position 0 can match only at the very beginning, so this asks whether the header
    // starts with these columns.
    EXPECT_EQ(first.rfind("time,channel,port,operation,result,", 0), 0u) << first;
    const auto& shown = fakes.prompts.shown;
    // Other boxes may be in the list as well, such as the one from start-up, so only errors with
    // this text are counted, and there must be exactly one.
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const auto& box) {
                  return box.kind == "error" && box.text.find("in use by another run") != std::string::npos;
              }), 1);

    find<QAction>("ProductionRecord1")->trigger();  // the fake answers OK: stop
    EXPECT_FALSE(desktop->records().recording());
    EXPECT_EQ(fakes.prompts.shown.back().kind, "okCancel");
}

TEST_F(MainWindowTest, functionKeysRunTheirCommands) {
    Start();
    fakes.prompts.shown.clear();
    window().activateWindow();
    // F6 is left out because it opens the chip chooser, which does not need a chip to be chosen
    // first.
    for (Qt::Key key : {Qt::Key_F4, Qt::Key_F5, Qt::Key_F7, Qt::Key_F8, Qt::Key_F9, Qt::Key_F10, Qt::Key_F11})
        QTest::keyClick(&window(), key);
    EXPECT_EQ(fakes.prompts.shown.size(), 7u);  // each refused for want of a chip
}

TEST_F(MainWindowTest, closingByCloseBoxOrExitClosesThePorts) {
    Start();
    // Opened directly on the fake port, without a search for devices. The second half uses another
    // port, so its check cannot pass on the strength of the first closing.
    fakes.ports[2].open("/dev/ttyUSB2");
    window().close();
    EXPECT_FALSE(fakes.ports[2].isOpen());
    EXPECT_FALSE(window().isVisible());

    // Closing hides the window without destroying it, so the same Desktop can be shown again to
    // try the exit button.
    window().show();
    fakes.ports[6].open("/dev/ttyUSB6");
    find<QAbstractButton>("SpdBtnExit")->click();
    EXPECT_FALSE(fakes.ports[6].isOpen());
    EXPECT_FALSE(window().isVisible());
}

}  // namespace
}  // namespace tavrel::gui
