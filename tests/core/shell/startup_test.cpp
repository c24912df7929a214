/*
 * Runs the program's start-up against fake ports, prompts and timers in a temporary folder and
 * checks the state it leaves behind. Start fills the port list, creates a fresh App and calls
 * FormShow, which sets the defaults, lays out the channels, looks for the firmware file and arms a
 * timer for the deferred search. Later tests fire that timer, show the form a second time or close
 * it. The last test does without the fixture, because it needs a program folder that cannot be
 * written.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fakes.h"
#include "shell/app.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        workDir = fs::temp_directory_path() / ("tavrel-startup-" + std::to_string(::getpid()));
        fs::create_directories(workDir);
    }
    void TearDown() override { fs::remove_all(workDir); }

    App& Start(std::vector<std::string> ports = {}, std::vector<std::string> arguments = {}) {
        fakes.portLister.ports = std::move(ports);
        // A second call in the same test destroys the previous App, so references returned earlier
        // must not be used after it.
        app = std::make_unique<App>(fakes.platform);
        FormShow(*app, {(workDir / "tavrel200").string(), std::move(arguments), workDir.string()});
        return *app;
    }

    // Declared before app, so it is destroyed after it: the App's channels point to the ports in
    // here.
    testing::FakePlatform fakes;
    std::unique_ptr<App> app;
    fs::path workDir;
};

TEST_F(StartupTest, defaultsCaptionAndTitle) {
    App& a = Start();
    EXPECT_EQ(a.main.caption(), "Tavrel200FG Programmer Wizard");
    EXPECT_EQ(a.applicationTitle, "Tavrel200FG");
    EXPECT_EQ(a.state.exeDirectory, workDir.string() + "/");
    EXPECT_FALSE(a.state.chipSelected);
    EXPECT_FALSE(a.state.fileLoaded);
    EXPECT_EQ(a.state.programmersFound, 0);
    EXPECT_EQ(a.chip.Family, ChipFamily::FG);
    EXPECT_EQ(a.chip.FlashKB, 128);
    EXPECT_EQ(a.chip.PageSize, 1024);
    // 128 KiB in pages of 1024 bytes make 128 pages.
    EXPECT_EQ(a.chip.PageCount, 128);
    EXPECT_EQ(a.chip.ModelCode, 0x0C);
    EXPECT_EQ(a.main.MCUNameEdit.text(), "请选择目标MCU的型号...");
    EXPECT_EQ(a.main.ChkBoxEnROP.top(), 90);
    EXPECT_FALSE(a.main.TabSheetEEP.visible());
    EXPECT_EQ(a.main.ViewPageCtrl.activePage(), &a.main.ChipSett);
    EXPECT_EQ(a.main.PageControlSet.activePage(), &a.main.TabSheet1);
    EXPECT_EQ(a.main.InfoPanel.caption(), "Device = ??????");
    EXPECT_EQ(a.main.StatusBarX.panels()[0].text, "文件校验和：");
    EXPECT_EQ(a.main.StatusBarX.panels()[1].text, "芯片校验和：");
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(a.channels[i].port, &fakes.ports[i]);
        // Writing through the channel's bar and reading the gauge proves that each channel is
        // bound to the gauge with its own index.
        a.channels[i].bar.showAbsent("bound " + std::to_string(i));
        EXPECT_EQ(a.main.Gauges[i].text(), "bound " + std::to_string(i));
    }
}

TEST_F(StartupTest, gridHeadersAndColumnWidths) {
    App& a = Start();
    for (const Grid* grid : {&a.main.HexViewer, &a.main.EEPDataView}) {
        // One address column, sixteen byte columns and one wide last column make 18. Byte n has
        // its header in column n + 1, so A is in column 11.
        EXPECT_EQ(grid->columnCount(), 18);
        EXPECT_EQ(grid->columnWidth(0), 70);
        EXPECT_EQ(grid->columnWidth(1), 25);
        EXPECT_EQ(grid->columnWidth(17), 130);
        EXPECT_EQ(grid->headerCell(1), "  0");
        EXPECT_EQ(grid->headerCell(11), "  A");
        EXPECT_EQ(grid->headerCell(16), "  F");
    }
}

TEST_F(StartupTest, panelLinesFirmwareMissingAndBox) {
    App& a = Start();
    // A missing firmware file is reported in the panel and in a box, but it must not end the
    // start-up.
    ASSERT_EQ(a.panel.lines().size(), 3u);
    EXPECT_EQ(a.panel.lines()[0], "");
    EXPECT_EQ(a.panel.lines()[1], "> 14:03:22 Hello Tavrel200SC User! ------ 2022/5/26");
    EXPECT_EQ(a.panel.lines()[2], "> 14:03:22 File of \"TavrelSCX.FWR\" not Found!");
    ASSERT_EQ(fakes.prompts.shown.size(), 1u);
    EXPECT_EQ(fakes.prompts.shown[0].kind, "info");
    EXPECT_EQ(fakes.prompts.shown[0].text, "文件\"TavrelSCX.FWR\"没有找到，请确认！");
    EXPECT_FALSE(a.state.firmwareFileValid);
    // Start-up goes on to arm the deferred search.
    EXPECT_TRUE(a.state.startupSearchPending);
    EXPECT_TRUE(a.main.Timer2.enabled());
}

TEST_F(StartupTest, firmwareFilePresentRaisesNoBox) {
    // The temporary stream closes at the end of the statement, so the file is complete before
    // Start looks for it. One byte is enough, as only its presence matters here.
    std::ofstream(workDir / "TavrelSCX.FWR") << "x";
    App& a = Start();
    EXPECT_TRUE(fakes.prompts.shown.empty());
    EXPECT_EQ(a.panel.lines().size(), 2u);
}

struct LayoutCase {
    int ports;
    int channels;
    int memoHeight;
    // Needs one entry for each visible channel, since the test indexes it up to that count.
    std::vector<int> gaugeTops;  // tops of the visible gauges
};

// GoogleTest finds this by its name and uses it in failure messages instead of dumping the raw
// bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.ports << " ports"; }

class ChannelLayout : public StartupTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ChannelLayout, followsThePortCount) {
    const LayoutCase& c = GetParam();
    std::vector<std::string> ports;
    for (int i = 0; i < c.ports; ++i) ports.push_back("/dev/ttyUSB" + std::to_string(i));
    App& a = Start(ports);
    EXPECT_EQ(a.state.channelCount, c.channels);
    EXPECT_EQ(a.main.InfoMemo.height(), c.memoHeight);
    for (int i = 0; i < 8; ++i) {
        // There are eight gauges in every layout; those past the channel count must be hidden, and
        // their positions are not checked.
        const bool shown = i < c.channels;
        EXPECT_EQ(a.main.Gauges[i].visible(), shown) << "Gauge" << i + 1;
        if (shown) {
            EXPECT_EQ(a.main.Gauges[i].top(), c.gaugeTops[i]) << "Gauge" << i + 1;
        }
    }
}

// The cases sit on the edges: up to 4 ports give four channels, a fifth switches to eight, and 10
// stay at eight. Gauges are 19 apart and the last one stays at 450, so the longer column grows
// upwards and the memo above it shrinks from 356 to 278.
INSTANTIATE_TEST_SUITE_P(
    Startup, ChannelLayout,
    ::testing::Values(LayoutCase{0, 4, 356, {393, 412, 431, 450}},
                      LayoutCase{4, 4, 356, {393, 412, 431, 450}},
                      LayoutCase{5, 8, 278, {317, 336, 355, 374, 393, 412, 431, 450}},
                      LayoutCase{10, 8, 278, {317, 336, 355, 374, 393, 412, 431, 450}}),
    [](const auto& info) { return std::to_string(info.param.ports) + "ports"; });

TEST_F(StartupTest, portListSortedInPlainTextOrder) {
    App& a = Start({"/dev/ttyUSB3", "/dev/ttyUSB10", "/dev/ttyACM0"});
    // Names compare character by character, so ttyUSB10 comes before ttyUSB3 because 1 is less
    // than 3. The selected port is not simply the first of the sorted list.
    EXPECT_EQ(a.main.ComboBoxCOM.items(),
              (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB10", "/dev/ttyUSB3"}));
    EXPECT_EQ(a.main.ComboBoxCOM.text(), "/dev/ttyUSB3");
}

TEST_F(StartupTest, noPortShowsNoPortText) {
    App& a = Start();
    EXPECT_TRUE(a.main.ComboBoxCOM.items().empty());
    EXPECT_EQ(a.main.ComboBoxCOM.text(), "无可用的串口");
}

TEST_F(StartupTest, commandLineArgumentMakesProjectLoadsQuiet) {
    App& withArgument = Start({}, {"line.qdx"});
    EXPECT_TRUE(withArgument.state.quietProjectLoad);
    EXPECT_EQ(withArgument.state.startupProjectPath, "line.qdx");

    // This replaces the first App, which is why everything about withArgument is checked above.
    App& without = Start();
    EXPECT_FALSE(without.state.quietProjectLoad);
    EXPECT_TRUE(without.state.startupProjectPath.empty());
}

TEST_F(StartupTest, startupRunsOnce) {
    App& a = Start();
    FormShow(a, {(workDir / "tavrel200").string(), {}, workDir.string()});
    // A second run would add its greeting again, so an unchanged count of three shows that it did
    // nothing.
    EXPECT_EQ(a.panel.lines().size(), 3u);
}

TEST_F(StartupTest, timer2SearchesOnceThenStaysDisabled) {
    App& a = Start();
    // The first tick clears the pending flag and switches the timer off, so the search cannot
    // repeat by itself.
    a.main.Timer2.fire();
    EXPECT_FALSE(a.state.startupSearchPending);
    EXPECT_FALSE(a.main.Timer2.enabled());
    a.main.Timer2.fire();  // a disabled timer runs nothing
    EXPECT_FALSE(a.state.startupSearchPending);
}

TEST_F(StartupTest, exitClosesOpenPortsAndAsksTheWindowToClose) {
    App& a = Start();
    fakes.ports[0].open("/dev/ttyUSB0");
    fakes.ports[5].open("/dev/ttyUSB5");
    bool closeRequested = false;
    a.main.onCloseRequested = [&] { closeRequested = true; };
    a.main.SpdBtnExit.click();
    EXPECT_TRUE(closeRequested);
    // Two ports that are not neighbours were opened, so closing just the first one, or stopping at
    // the first closed one, would fail here.
    for (const auto& port : fakes.ports) EXPECT_FALSE(port.isOpen());
}

TEST_F(StartupTest, formCloseClosesOpenPorts) {
    App& a = Start();
    fakes.ports[3].open("/dev/ttyUSB3");
    FormClose(a);
    EXPECT_FALSE(fakes.ports[3].isOpen());
}

TEST(ResolveExeDirectory, unwritableFolderFallsBackToPerUserDataAndSaysSoOnce) {
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string before = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    const fs::path data = fs::temp_directory_path() / ("tavrel-xdg-" + std::to_string(::getpid()));
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    // /proc is not writable, even for root.
    const std::string folder = (data / "tavrel200").string() + "/";
    EXPECT_EQ(ResolveExeDirectory("/proc/self/tavrel200"), folder);
    EXPECT_TRUE(fs::is_directory(data / "tavrel200"));

    testing::FakePlatform fakes;
    App app(fakes.platform);
    FormShow(app, {"/proc/self/tavrel200", {}, "/nonexistent"});
    // Counts lines that match in full, so both a missing and a repeated message make the test
    // fail.
    int said = 0;
    for (const auto& line : app.panel.lines())
        said += std::string(line) == "> 14:03:22 The program folder is not writable: GenLogX.cfg and the log files are "
                                     "kept in \"" + folder + "\".";
    EXPECT_EQ(said, 1);

    ::setenv("XDG_DATA_HOME", before.c_str(), 1);
    fs::remove_all(data);
}

}  // namespace
}  // namespace tavrel
