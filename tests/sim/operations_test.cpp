// Programming operations end to end: the main window's commands over simulated
// programmers, every reply going through the real receive path and handlers.

#include <gtest/gtest.h>

#include "chips/catalogue.h"
#include "shell/chip_selection.h"
#include "host_on_bench.h"
#include "wire.h"
#include "images/memory_images.h"
#include "codec/frame_codec.h"
#include "engine/receive_path.h"
#include "engine/port_discovery.h"
#include "engine/channel_display.h"
#include "engine/operations.h"
#include "shell/commands.h"
#include "shell/object_file_commands.h"
#include "shell/project_commands.h"
#include "shell/settings_panel.h"
#include "shell/startup.h"
#include "engine/supervision.h"
#include "text/text_format.h"
#include "temp_dir.h"

namespace tavrel::sim {
namespace {

class Operations : public ::testing::Test {
protected:
    void Start(std::vector<ProgrammerConfig> boxes, const std::string& part = "FG8190Sxx") {
        host = std::make_unique<HostOnBench>(std::move(boxes));
        SearchProgrammers(app());
        host->pump();
        const auto found = FindPart(part);
        ASSERT_TRUE(found.has_value());
        app().chip.Family = found->family;
        ChoosePart(app(), found->family, found->index);
        for (std::size_t i = 0; i < 0x20000; ++i) app().images.MainFlashImage[i] = static_cast<std::uint8_t>(i * 3 + 1);
        for (std::size_t i = 0; i < 4096; ++i) app().images.NvmImage[i] = static_cast<std::uint8_t>(i + 7);
        app().state.fileLoaded = true;
    }
    App& app() { return *host->app; }
    SimulatedProgrammer& box(int i) { return host->bench.programmer(static_cast<std::size_t>(i)); }
    void Pump() { host->pump(); }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) SuperviseChannels(app());
    }
    std::vector<std::string> ChannelLines(int ch) const {
        std::vector<std::string> found;
        const std::string tag = " Channel " + std::to_string(ch + 1) + ": ";
        for (const std::string_view line : host->app->panel.lines()) {
            const auto at = line.find(tag);
            if (at != std::string::npos) found.emplace_back(line.substr(at + tag.size()));
        }
        return found;
    }
    bool Said(int ch, const std::string& text) const {
        const auto lines = ChannelLines(ch);
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    bool PanelHas(const std::string& text) const {
        for (const std::string_view line : host->app->panel.lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::unique_ptr<HostOnBench> host;
};

TEST_F(Operations, downloadEndsWithTheRestartAndCarriesNvmOnlyWhenAsked) {
    for (bool nvm : {false, true}) {
        Start({ProgrammerConfig{}}, "LKS32MC088C8Tx");
        app().main.ChkBoxNVM.setChecked(nvm);
        app().main.SpdBtnDownLoad.click();
        Pump();
        EXPECT_TRUE(Said(0, "数据下载成功！")) << nvm;
        EXPECT_EQ(Said(0, "开始下载Data/EEP/NVM数据......"), nvm);
        EXPECT_TRUE(box(0).standalone());  // the restart command arrived
        std::uint8_t first[4];
        ASSERT_TRUE(box(0).downloadedMain().read(0x1000, first, 4));
        EXPECT_EQ(first[0], app().images.MainFlashImage[0x1000]);
        EXPECT_FALSE(app().channels[0].busy);
    }
}

TEST_F(Operations, automaticSequencePassesOnEightChannelsForEveryFamily) {
    for (const char* part : {"LKS32MC088C8Tx", "CPT2816QN24-A1", "FG8190Sxx", "SC32F5264LF1G"}) {
        Start(std::vector<ProgrammerConfig>(8), part);
        app().main.CheckBoxSN.setChecked(true);
        app().main.ChkBoxPCSN.setChecked(true);
        app().main.SNEdit1.setText("0x00000100");
        app().main.AddrEdit.setText(Printf("0x%08X", app().chip.FlashStart + 0x1F0));
        app().main.AutoSpdBtn.click();
        Pump();
        for (int ch = 0; ch < 8; ++ch) {
            EXPECT_FALSE(app().channels[ch].busy) << part << ch;
            EXPECT_EQ(app().main.Gauges[ch].color(), GaugeColor::Blue) << part << ch;
            EXPECT_TRUE(Said(ch, "Main Flash数据校验成功！")) << part << ch;
            EXPECT_TRUE(box(ch).chip().flash.blank() == false) << part;
        }
        EXPECT_EQ(app().settings.snValue, 0x100u + 8) << part;  // once per chip
        EXPECT_EQ(app().main.SNEdit1.text(), "0x00000108") << part;
    }
}

// A project saved with NVM programming off leaves the chips' own NVM (per-chip calibration
// data, say) alone, however much NVM data the project carries; saved on, it writes it.
TEST_F(Operations, aProjectSavedWithNvmProgrammingOffLeavesTheChipsNvmAlone) {
    testing::TempDir dir;
    std::string flash(0x2000, '\0'), nvm(1024, '\0');
    for (std::size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<char>(i * 3 + 1);
    for (std::size_t i = 0; i < nvm.size(); ++i) nvm[i] = static_cast<char>(i + 7);
    const std::uint8_t calibration[16] = {0xC0, 0xCA, 0x11, 0xB0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (bool nvmOn : {false, true}) {
        SCOPED_TRACE(nvmOn ? "saved on" : "saved off");
        Start({ProgrammerConfig{}}, "LKS32MC088C8Tx");
        ASSERT_TRUE(OpenObjectFile(app(), dir.write("app.bin", flash), [] { return std::uint32_t{0}; }).loaded);
        ASSERT_TRUE(LoadNvmDataFile(app(), dir.write("nvm.bin", nvm)).loaded);
        app().main.ChkBoxNVM.setChecked(nvmOn);
        const std::string project = dir.file("line.qdx");
        ASSERT_TRUE(SaveProject(app(), project));

        Start({ProgrammerConfig{}}, "FG8190Sxx");  // a restarted station on another part
        ASSERT_TRUE(box(0).chip().nvm.write(0, calibration, sizeof calibration));
        ASSERT_EQ(LoadProject(app(), project).result, kProjectOk);
        app().main.SpdBtnProg.click();
        Pump();
        EXPECT_FALSE(app().channels[0].busy);
        std::uint8_t programmed[4] = {}, kept[16] = {};
        ASSERT_TRUE(box(0).chip().flash.read(0x100, programmed, 4));
        EXPECT_EQ(programmed[0], static_cast<std::uint8_t>(flash[0x100]));
        box(0).chip().nvm.read(0, kept, sizeof kept);
        if (nvmOn) {
            EXPECT_EQ(kept[0], static_cast<std::uint8_t>(nvm[0]));
        } else {
            EXPECT_TRUE(std::equal(std::begin(kept), std::end(kept), std::begin(calibration)));
        }
    }
}

struct BlankCase {
    std::uint8_t protection;  // 0: a programmed (not blank) chip instead
    bool chained;
    const char* expected;
    bool erased;
};

TEST_F(Operations, blankCheckAnswersInChainedAndSingleMode) {
    const BlankCase cases[] = {
        {0, true, "芯片不为空！", true},          {0, false, "芯片不为空！", false},
        {19, true, "芯片已保护，擦除芯片...", true}, {19, false, "芯片已被读保护！", false},
        {16, false, "芯片已被写保护！", false},     {90, true, "芯片已保护，擦除芯片...", true},
    };
    for (const BlankCase& c : cases) {
        ProgrammerConfig config;
        config.protection = c.protection;
        Start({config});
        if (c.protection == 0) {
            const std::uint8_t data[4] = {1, 2, 3, 4};
            box(0).chip().flash.write(0, data, 4);
        }
        if (c.chained) app().main.AutoSpdBtn.click();
        else app().main.SpdBtnBlankChk.click();
        Pump();
        EXPECT_TRUE(Said(0, c.expected)) << c.expected << c.chained;
        EXPECT_EQ(Said(0, "擦除芯片操作成功！"), c.erased) << c.expected << c.chained;
        if (!c.chained) {
            EXPECT_EQ(app().main.Gauges[0].color(), GaugeColor::Red);
        }
    }
}

TEST_F(Operations, silentProgrammerTimesOutAsProgrammerThenAsChip) {
    ProgrammerConfig silent;
    silent.faults.silentAfter = 1;  // answers the search, then nothing
    Start({silent});
    app().main.SpdBtnDownLoad.click();
    Pump();
    Ticks(499);
    EXPECT_TRUE(app().channels[0].busy);
    Ticks(1);
    EXPECT_FALSE(app().channels[0].busy);
    EXPECT_EQ(app().panel.lines().back().substr(11), "编程器 1 ：操作超时！");
    EXPECT_EQ(app().main.Gauges[0].color(), GaugeColor::Red);
    EXPECT_GT(app().channels[0].probeCountdown, 0);  // asked at once whether it still answers

    ProgrammerConfig stops;
    stops.faults.silentAfter = 4;  // the search and three program blocks, then nothing
    Start({stops});
    app().main.SpdBtnProg.click();
    Pump();
    EXPECT_TRUE(app().channels[0].busy);
    Ticks(999);
    EXPECT_TRUE(app().channels[0].busy);
    Ticks(1);
    EXPECT_EQ(app().panel.lines().back().substr(11), "芯片 1 ：操作超时！");
}

TEST_F(Operations, eraseWithItsLongAllowanceDoesNotTimeOutEarly) {
    ProgrammerConfig slow;
    slow.faults.silentAfter = 1;
    Start({slow});
    app().main.SpdBtnErase.click();
    Pump();
    Ticks(1500);
    EXPECT_TRUE(app().channels[0].busy);
    Ticks(500);
    EXPECT_FALSE(app().channels[0].busy);
}

TEST_F(Operations, twoChannelsTimingOutTogetherReportLowerFirst) {
    ProgrammerConfig silent;
    silent.faults.silentAfter = 1;
    Start({ProgrammerConfig{}, silent, silent});
    app().main.SpdBtnBlankChk.click();
    Pump();
    Ticks(500);
    const auto& lines = app().panel.lines();
    EXPECT_EQ(lines[lines.size() - 2].substr(11), "芯片 2 ：操作超时！");
    EXPECT_EQ(lines[lines.size() - 1].substr(11), "芯片 3 ：操作超时！");
}

// The boxes name the channel whose chip differs (here the second), not always the first.
TEST_F(Operations, verifyMismatchAsksPerByteAndStopsOnAbort) {
    Start({ProgrammerConfig{}, ProgrammerConfig{}});
    app().main.SpdBtnProg.click();
    Pump();
    const std::uint8_t wrong[1] = {0x00};
    box(1).chip().flash.write(3, wrong, 1);
    box(1).chip().flash.write(7, wrong, 1);
    host->fakes.prompts.answers = {PromptAnswer::Yes, PromptAnswer::Yes};
    app().main.SpdBtnVerify.click();
    Pump();
    std::vector<std::string> boxes;
    for (const auto& shown : host->fakes.prompts.shown)
        if (shown.kind == "yesAbort") boxes.push_back(shown.text);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Channel 2: Chip 1: Buffer Address 0x08000003 = 0x0A, Chip = 0x00");
    EXPECT_TRUE(Said(1, "数据校验错误！"));
    EXPECT_FALSE(Said(0, "数据校验错误！"));

    host->fakes.prompts.shown.clear();
    host->fakes.prompts.answers = {PromptAnswer::Abort};
    app().main.SpdBtnVerify.click();
    Pump();
    int asked = 0;
    for (const auto& shown : host->fakes.prompts.shown) asked += shown.kind == "yesAbort";
    EXPECT_EQ(asked, 1);
}

TEST_F(Operations, aChannelWaitingForTheOperatorDoesNotTimeOutWhileOthersGoOn) {
    Start({ProgrammerConfig{}, ProgrammerConfig{}});
    app().main.SpdBtnProg.click();
    Pump();
    const std::uint8_t wrong[1] = {0x00};
    box(0).chip().flash.write(5, wrong, 1);
    host->fakes.prompts.answers = {PromptAnswer::Abort};
    bool otherFinished = false;
    host->fakes.prompts.whileAsking = [&] {
        Pump();       // the other channel's replies keep coming
        Ticks(3000);  // and the operator takes 30 s to answer
        otherFinished = !app().channels[1].busy;
        EXPECT_TRUE(app().channels[0].busy);
    };
    app().main.SpdBtnVerify.click();
    Pump();
    EXPECT_TRUE(otherFinished);
    EXPECT_TRUE(Said(1, "Main Flash数据校验成功！"));
    EXPECT_TRUE(Said(0, "数据校验错误！"));
    EXPECT_FALSE(PanelHas("芯片 1 ：操作超时！"));
}

TEST_F(Operations, framesArrivingWhileTheOperatorIsAskedWaitAndChangeNothing) {
    Start({ProgrammerConfig{}});
    app().main.SpdBtnProg.click();
    Pump();
    const std::uint8_t wrong[2] = {0x00, 0x00};
    box(0).chip().flash.write(3, wrong, 1);
    box(0).chip().flash.write(7, wrong, 1);
    host->fakes.prompts.answers = {PromptAnswer::Yes, PromptAnswer::Yes};
    int asked = 0;
    host->fakes.prompts.whileAsking = [&] {
        if (++asked > 1) return;
        // A progress report and a stray status reply on the same channel mid-question.
        std::vector<std::uint8_t> progress = {0xFD, 0x70, 0, 0, 0, 100, 0, 0};
        std::uint8_t sum = 0;
        for (int i = 0; i < 7; ++i) sum = static_cast<std::uint8_t>(sum + progress[i]);
        progress[7] = static_cast<std::uint8_t>(-sum);
        std::vector<std::uint8_t> wire(LinkFrame::MaxWireLength(progress.size()));
        wire.resize(EscapeFrame(progress.data(), progress.size(), wire.data()));
        ReceivePortData(app(), 0, wire.data(), wire.size());
        EXPECT_EQ(app().main.Gauges[0].maximum(), app().chip.FlashKB);  // the report waits
    };
    app().main.SpdBtnVerify.click();
    Pump();
    EXPECT_EQ(asked, 2);  // both differences of row 0 were shown, from the reply as it came
    EXPECT_TRUE(Said(0, "数据校验错误！"));
}

TEST_F(Operations, failureStatusesShowTheirMessages) {
    const std::pair<std::uint8_t, const char*> cases[] = {
        {71, "写序列好数据错误！"}, {81, "Flash的大小与芯片不匹配"}, {200, "操作失败！错误代码: 0200(0xC8)！"}};
    for (auto [status, message] : cases) {
        ProgrammerConfig failing;
        failing.faults.chipStatus = status;
        Start({failing});
        app().main.SpdBtnErase.click();
        Pump();
        EXPECT_TRUE(Said(0, message)) << int(status);
        EXPECT_EQ(app().main.Gauges[0].color(), GaugeColor::Red);
    }
}

TEST_F(Operations, readBackStoresTheFlashAndItsChecksums) {
    Start({ProgrammerConfig{}});
    const std::uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    box(0).chip().flash.write(0x100, data, 4);
    app().main.ReadChipMemory1.click();
    Pump();
    EXPECT_TRUE(Said(0, "Main Flash读取成功！"));
    EXPECT_EQ(app().images.MainFlashImage[0x100], 0xDE);
    EXPECT_EQ(app().images.MainFlashImage[0x104], 0xFF);
    EXPECT_EQ(app().checksums.flashAcc32,
              ByteSum32(app().images.MainFlashImage.data(), 0, app().chip.FlashEnd - app().chip.FlashStart));
    // The file loaded before no longer describes the image: the read-back is named in its
    // place, with the sum of its bytes, wherever the file was.
    const std::string name = "Read back from channel 1 at " + host->fakes.clock.longTime();
    EXPECT_EQ(app().loadedFile.fileName, name);
    EXPECT_EQ(app().loadedFile.fileChecksum, app().checksums.flashAcc32);
    EXPECT_EQ(app().main.ProductEdit.text(), name);
    const auto& panels = app().main.StatusBarX.panels();
    EXPECT_EQ(panels[0].text, Printf("文件校验和：0x%08X", app().checksums.flashAcc32));
    EXPECT_EQ(panels[2].text, name);
    EXPECT_TRUE(PanelHas(Printf("Image now holds the Main Flash read from channel 1 at %s, CRC/ACC 0x%04X/0x%04X",
                                host->fakes.clock.longTime().c_str(), app().checksums.flashCrc,
                                app().checksums.flashAcc)));
    EXPECT_TRUE(app().images.MainFlashReadBack.empty());
}

// A read that stops part-way brings nothing into the image: the next run programs the file
// the operator loaded, under its name, and the channel's line says the image is unchanged.
TEST_F(Operations, readBackThatStopsPartWayLeavesTheImageAndItsName) {
    ProgrammerConfig stops;
    stops.faults.silentAfter = 5;  // the search and four blocks are answered
    Start({stops});
    app().loadedFile.fileName = "app.hex";
    app().loadedFile.fileChecksum = 0x00123456;
    const std::vector<std::uint8_t> before(app().images.MainFlashImage.begin(),
                                           app().images.MainFlashImage.begin() + 0x20000);
    app().main.ReadChipMemory1.click();
    Pump();
    ASSERT_TRUE(app().channels[0].busy);
    ASSERT_EQ(app().channels[0].blockIndex, 16);  // four blocks of the chip read
    Ticks(1100);

    EXPECT_FALSE(app().channels[0].busy);
    EXPECT_TRUE(app().channels[0].lastStepFailed);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), app().images.MainFlashImage.begin()));
    EXPECT_EQ(app().loadedFile.fileName, "app.hex");
    EXPECT_EQ(app().loadedFile.fileChecksum, 0x00123456u);
    EXPECT_TRUE(Said(0, Printf("Main Flash read stopped after 16 of %d KB: the image is unchanged and still holds "
                               "app.hex.",
                               app().chip.FlashKB)));
    EXPECT_FALSE(PanelHas("Image now holds"));
    EXPECT_TRUE(app().images.MainFlashReadBack.empty());
}

// The reads of the first channel alone: the other bars drop what an earlier command left.
TEST_F(Operations, firstChannelCommandsEmptyTheOtherBarsWithTheReason) {
    Start(std::vector<ProgrammerConfig>(3));
    const std::pair<const char*, MenuItem*> commands[] = {
        {"read chip memory", &app().main.ReadChipMemory1},
        {"read NVM", &app().main.ReadOptionByte1},
        {"read chip ID", &app().main.ReadMG32xxChipID1},
        {"read address", &app().main.ReadAddress1},
    };
    for (const auto& [what, item] : commands) {
        app().main.AutoSpdBtn.click();
        Pump();
        ASSERT_EQ(app().main.Gauges[1].state(), GaugeState::Passed) << what;
        host->fakes.dialogs.scripts.push_back([](Form& form) {
            auto& dialog = static_cast<TSetAddressForm&>(form);
            dialog.EditAddr.setText("0x08000040");
            dialog.BitBtnOK.click();
        });
        item->click();
        Pump();
        host->fakes.dialogs.scripts.clear();
        EXPECT_EQ(app().main.Gauges[0].state(), GaugeState::Passed) << what;
        for (int ch = 1; ch < 3; ++ch) {
            EXPECT_EQ(app().main.Gauges[ch].state(), GaugeState::Absent) << what << " " << ch;
            EXPECT_EQ(app().main.Gauges[ch].reason(), "channel 1 only") << what << " " << ch;
        }
        for (int ch = 3; ch < 8; ++ch) EXPECT_EQ(app().main.Gauges[ch].text(), "not connected") << what << " " << ch;
    }
}

TEST_F(Operations, chipIdAndMemoryDumpLines) {
    ProgrammerConfig withUid;
    withUid.uid = {0x01, 0x02, 0x0A, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    Start({withUid});
    app().main.ReadMG32xxChipID1.click();
    Pump();
    EXPECT_TRUE(Said(0, "UID=01 02 0A 03 04 05 06 07 08 09 0A 0B "));

    const std::uint8_t data[64] = {0x11};
    box(0).chip().flash.write(0x40, data, 64);
    host->fakes.dialogs.scripts.push_back([](Form& form) {
        auto& dialog = static_cast<TSetAddressForm&>(form);
        dialog.EditAddr.setText("0x08000040");
        dialog.SpinEditRD.setValue(64);
        dialog.BitBtnOK.click();
    });
    app().main.ReadAddress1.click();
    Pump();
    EXPECT_TRUE(PanelHas("0x08000040 : 11 00 00"));
    EXPECT_TRUE(PanelHas("0x08000070 : "));
    EXPECT_FALSE(PanelHas("0x08000080 : "));
}

TEST_F(Operations, busyChannelsAreSkippedAndCommandsNeedTheirPreconditions) {
    ProgrammerConfig silent;
    silent.faults.silentAfter = 1;
    Start({silent, ProgrammerConfig{}});
    app().main.SpdBtnBlankChk.click();
    Pump();
    EXPECT_TRUE(app().channels[0].busy);
    app().main.SpdBtnProg.click();  // channel 1 starts, channel 0 stays in its blank check
    Pump();
    EXPECT_EQ(app().channels[0].state, kStateBlankCheck);
    EXPECT_TRUE(Said(1, "编程操作成功！"));

    app().state.fileLoaded = false;
    host->fakes.prompts.shown.clear();
    for (Button* needsFile : {&app().main.SpdBtnDownLoad, &app().main.AutoSpdBtn, &app().main.SpdBtnProg,
                              &app().main.SpdBtnVerify})
        needsFile->click();
    EXPECT_EQ(host->fakes.prompts.shown.size(), 4u);
    for (const auto& shown : host->fakes.prompts.shown) EXPECT_EQ(shown.text, "请加载目标文件！");

    app().state.chipSelected = false;
    host->fakes.prompts.shown.clear();
    app().main.SpdBtnErase.click();
    ASSERT_EQ(host->fakes.prompts.shown.size(), 1u);
    EXPECT_EQ(host->fakes.prompts.shown[0].text, "请选择并确认芯片型号！");
}

// A text field and a button keep Space and Enter for themselves; elsewhere they start a run.
TEST_F(Operations, spaceAndEnterStartTheAutomaticSequenceUnlessTheFocusedControlTakesThem) {
    struct KeyCase {
        char key;
        KeyFocus focus;
        bool starts;
    };
    const KeyCase cases[] = {{' ', KeyFocus::Other, true},       {'\r', KeyFocus::Other, true},
                             {'a', KeyFocus::Other, false},      {' ', KeyFocus::TextField, false},
                             {'\r', KeyFocus::TextField, false}, {' ', KeyFocus::Button, false},
                             {'\r', KeyFocus::Button, false}};
    for (const KeyCase& c : cases) {
        Start({ProgrammerConfig{}});
        FormKeyPress(app(), c.key, c.focus);
        Pump();
        EXPECT_EQ(Said(0, "芯片查空......"), c.starts) << int(c.key) << " " << int(c.focus);
    }
}

// Every form change is looked at, as the screen would draw it.
struct BarWatch {
    explicit BarWatch(App& app, int ch) : gauge(app.main.Gauges[ch]) {
        app.main.onChanged = [this] {
            if (gauge.state() != GaugeState::Running) return;
            percents.push_back(gauge.percent());
            texts.push_back(gauge.text());
        };
    }
    const Gauge& gauge;
    std::vector<int> percents;
    std::vector<std::string> texts;
};

TEST_F(Operations, automaticRunShowsStepAndPercentThatNeverFallThenItsVerdictAndCountsPieces) {
    ProgrammerConfig failing;
    failing.faults.chipStatus = 44;
    Start({ProgrammerConfig{}, failing});
    BarWatch watch(app(), 0);
    app().main.AutoSpdBtn.click();
    Pump();
    ASSERT_FALSE(watch.percents.empty());
    EXPECT_TRUE(std::is_sorted(watch.percents.begin(), watch.percents.end()));
    EXPECT_GE(watch.percents.back(), 65);  // verify reached
    EXPECT_NE(std::find_if(watch.texts.begin(), watch.texts.end(),
                           [](const std::string& t) { return t.rfind("Program ", 0) == 0; }),
              watch.texts.end());
    EXPECT_EQ(app().main.Gauges[0].state(), GaugeState::Passed);
    EXPECT_EQ(app().main.Gauges[0].text(), "PASS");
    EXPECT_EQ(app().main.Gauges[1].state(), GaugeState::Failed);
    EXPECT_EQ(app().main.Gauges[1].text(), "FAIL Flash Memory错误！");
    EXPECT_EQ(app().main.Gauges[1].reason(), "Flash Memory错误！");
    ShiftCounts counts = CountShift(app());
    EXPECT_EQ(counts.passed, 1u);
    EXPECT_EQ(counts.failed, 1u);
    EXPECT_EQ(counts.yieldPermille, 500);
    EXPECT_EQ(counts.yield, "50.0%");

    // A single step is no piece.
    app().main.SpdBtnBlankChk.click();
    Pump();
    counts = CountShift(app());
    EXPECT_EQ(counts.passed + counts.failed, 2u);
}

// What a bar showed belongs to the command that drew it: channels a later command leaves
// out are emptied with the reason, an unplugged programmer is said at once, and a search
// starts every bar afresh.
TEST_F(Operations, nothingStaleStaysOnTheBars) {
    Start({ProgrammerConfig{}, ProgrammerConfig{}});
    app().main.AutoSpdBtn.click();
    Pump();
    ASSERT_EQ(app().main.Gauges[1].state(), GaugeState::Passed);

    HandleHangup(app(), 1);
    HandleHangup(app(), 1);  // a line that drops reports it more than once
    const auto lines = ChannelLines(1);
    EXPECT_EQ(lines.back(), "Programmer gone: /dev/ttyVCP1 hung up.");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.back()), 1);
    EXPECT_EQ(app().main.Gauges[1].state(), GaugeState::Absent);
    EXPECT_EQ(app().main.Gauges[1].progress(), 0);

    app().main.AutoSpdBtn.click();
    Pump();
    EXPECT_EQ(app().main.Gauges[0].state(), GaugeState::Passed);
    for (int ch = 1; ch < 8; ++ch) {
        EXPECT_EQ(app().main.Gauges[ch].state(), GaugeState::Absent) << ch;
        EXPECT_EQ(app().main.Gauges[ch].text(), "not connected") << ch;
    }
    SearchProgrammers(app());
    EXPECT_EQ(app().main.Gauges[0].state(), GaugeState::Idle);
    EXPECT_EQ(app().main.Gauges[0].text(), "");
}

// Unplugged mid-run: the step ends at once, abandoned, with no verdict on the chip; no
// time-out follows, and the channel takes no part until a search finds it again.
TEST_F(Operations, programmerGoneMidRunEndsItsStepAtOnceWithNoVerdict) {
    ProgrammerConfig drops;
    drops.faults.hangupAfter = 4;  // the search, the blank check and two blocks, then the line drops
    Start({drops, ProgrammerConfig{}});
    int verdicts = 0;
    app().onChipEnded = [&](const ChipOutcome& outcome) { verdicts += outcome.channel == 0; };
    app().main.AutoSpdBtn.click();
    Pump();
    const ProgrammerChannel& channel = app().channels[0];
    EXPECT_FALSE(channel.busy);
    EXPECT_EQ(verdicts, 1);
    EXPECT_TRUE(channel.lastStepFailed && channel.lastAbandoned && !channel.lastTimedOut);
    EXPECT_EQ(channel.lastMessage, "Programmer gone: /dev/ttyVCP0 hung up.");
    EXPECT_EQ(app().main.Gauges[0].state(), GaugeState::Abandoned);
    Ticks(2000);
    EXPECT_EQ(verdicts, 1);
    EXPECT_FALSE(PanelHas("芯片 1 ：操作超时！"));
    const ShiftCounts counts = CountShift(app());
    EXPECT_EQ(counts.passed, 1u);  // the other channel
    EXPECT_EQ(counts.failed, 0u);
    EXPECT_EQ(counts.abandoned, 1u);
    EXPECT_EQ(counts.yield, "100.0%");

    app().main.AutoSpdBtn.click();  // the next run leaves the gone box out
    Pump();
    EXPECT_EQ(verdicts, 1);
    EXPECT_EQ(app().main.Gauges[0].text(), "not connected");
    EXPECT_EQ(CountShift(app()).passed, 2u);
}

// A box that times out is asked at once whether it still answers (the search's handshake,
// with the search's 5 s). Silent: shown as not answering, and the next runs leave it out
// instead of failing one more chip each. A box that answers stays in use.
TEST_F(Operations, silentProgrammerAfterATimeOutIsLeftOutAndAddsNoFailAtTheNextRun) {
    ProgrammerConfig silent;
    silent.faults.silentAfter = 1;
    Start({silent});
    app().main.AutoSpdBtn.click();
    Pump();
    Ticks(500);
    EXPECT_EQ(CountShift(app()).failed, 1u);
    EXPECT_FALSE(PanelHas("Programmer not answering"));
    Ticks(499);
    EXPECT_FALSE(PanelHas("Programmer not answering"));
    Ticks(1);
    EXPECT_TRUE(Said(0, "Programmer not answering: /dev/ttyVCP0 is left out until a search."));
    EXPECT_EQ(app().main.Gauges[0].text(), "programmer not answering");
    for (int run = 0; run < 3; ++run) {
        app().main.AutoSpdBtn.click();
        Pump();
        Ticks(600);
    }
    EXPECT_EQ(CountShift(app()).failed, 1u);
    EXPECT_FALSE(app().channels[0].busy);
    EXPECT_EQ(app().main.Gauges[0].text(), "programmer not answering");

    // A late answer to the handshake is no way back in; a search is.
    box(0).config().faults.silentAfter.reset();
    SearchProgrammers(app());
    Pump();
    EXPECT_TRUE(app().channels[0].identified);
    app().main.AutoSpdBtn.click();
    Pump();
    EXPECT_EQ(CountShift(app()).passed, 1u);
}

TEST_F(Operations, programmerThatAnswersTheHandshakeAfterATimeOutStaysInUse) {
    ProgrammerConfig slow;
    slow.faults.blockMs = 6000;  // each reply comes after the step's 5 s allowance
    Start({slow});
    app().main.SpdBtnBlankChk.click();
    for (int tick = 0; tick < 500; ++tick) {
        host->bench.advance(10);
        SuperviseChannels(app());
    }
    ASSERT_FALSE(app().channels[0].busy);
    EXPECT_EQ(app().channels[0].lastMessage, "芯片 1 ：操作超时！");
    // The step's late reply comes first and is no answer; the handshake's answer follows.
    for (int tick = 0; tick < 200; ++tick) {
        host->bench.advance(10);
        SuperviseChannels(app());
    }
    EXPECT_TRUE(app().channels[0].identified);
    EXPECT_FALSE(PanelHas("Programmer not answering"));
    box(0).config().faults.blockMs = 0;
    app().main.SpdBtnBlankChk.click();
    Pump();
    EXPECT_FALSE(app().channels[0].busy);
    EXPECT_FALSE(app().channels[0].lastStepFailed) << app().channels[0].lastMessage;
}

TEST_F(Operations, exitWhileAChannelIsBusyAsksOnceAndCancelKeepsEverything) {
    ProgrammerConfig silent;
    silent.faults.silentAfter = 1;
    Start({ProgrammerConfig{}, silent});
    int closes = 0;
    app().main.onCloseRequested = [&] { ++closes; };
    app().main.SpdBtnBlankChk.click();
    Pump();
    ASSERT_TRUE(app().channels[1].busy);
    host->fakes.prompts.shown.clear();
    host->fakes.prompts.answers = {PromptAnswer::Cancel, PromptAnswer::Cancel};
    app().main.SpdBtnExit.click();
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(app().channels[1].port->isOpen());
    EXPECT_FALSE(FormClose(app()));  // the close box is asked the same
    ASSERT_EQ(host->fakes.prompts.shown.size(), 2u);
    EXPECT_EQ(host->fakes.prompts.shown[0].kind, "okCancel");
    EXPECT_NE(host->fakes.prompts.shown[0].text.find("Channel 2"), std::string::npos);

    host->fakes.prompts.answers = {PromptAnswer::Ok};
    app().main.SpdBtnExit.click();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(app().channels[1].port->isOpen());
    FormClose(app());  // the close that follows the agreed exit asks nothing more
    EXPECT_EQ(host->fakes.prompts.shown.size(), 3u);
}

TEST_F(Operations, anIntegerTextThatIsNoneNamesItsField) {
    Start({ProgrammerConfig{}});
    app().main.CheckBoxSN.setChecked(true);
    app().main.SNEdit1.setText("100 ");
    host->fakes.prompts.shown.clear();
    app().main.AutoSpdBtn.click();
    ASSERT_EQ(host->fakes.prompts.shown.size(), 1u);
    EXPECT_EQ(host->fakes.prompts.shown[0].text, "'100 ' is not a valid integer value (序列号1初值)");
    EXPECT_FALSE(app().channels[0].busy);
}

TEST_F(Operations, aProgrammerRefusedForOldFirmwareIsToldWhatToDo) {
    host = std::make_unique<HostOnBench>(std::vector<ProgrammerConfig>(1));
    app().firmware.version = "V2.5";
    SearchProgrammers(app());
    host->pump();
    EXPECT_FALSE(app().channels[0].identified);
    EXPECT_TRUE(Said(0, "未找到设备!"));
    EXPECT_TRUE(Said(0, "Programmer firmware V2.1 is older than TavrelSCX.FWR V2.5: run Command > Do Firmware "
                        "Upgrade, then search again."));
}

TEST_F(Operations, offlineStartRestartsOnlyTheFirstProgrammer) {
    Start(std::vector<ProgrammerConfig>(3));
    app().main.StartOfflineProgrm1.click();
    Pump();
    EXPECT_TRUE(box(0).standalone());
    EXPECT_FALSE(box(1).standalone());
    for (int ch = 0; ch < 3; ++ch) EXPECT_FALSE(app().channels[ch].identified);
}

TEST_F(Operations, standaloneCompletionsAreCountedWithTotalsLines) {
    ProgrammerConfig box0;
    box0.standaloneIntervalMs = 100;
    Start({box0});
    app().main.SpdBtnDownLoad.click();
    Pump();
    host->bench.advance(1000);
    EXPECT_GT(app().channels[0].okCount, 0u);
    EXPECT_EQ(app().totals.okTotal, app().channels[0].okCount);
    EXPECT_TRUE(PanelHas(">---------- Total OK Number is : 1, NG is 0 ----------"));
    EXPECT_TRUE(Said(0, "Progrmming Completed : Successed !"));
}

// A command for the idle channels must not touch a busy one: its reply half received and
// the rest of its automatic sequence stay as they were.
TEST_F(Operations, commandForIdleChannelsLeavesBusyChannelsReplyAndChainAlone) {
    ProgrammerConfig quiet;
    quiet.faults.silentAfter = 1;  // found by the search, then the test answers for it
    Start({quiet, ProgrammerConfig{}});
    app().main.AutoSpdBtn.click();  // channel 1 waits in its chained blank check
    Pump();
    ASSERT_TRUE(app().channels[0].busy);
    ASSERT_FALSE(app().channels[1].busy);
    const testing::Bytes reply = testing::Wire(testing::StatusReply(0));
    ReceivePortData(app(), 0, reply.data(), 5);
    app().main.SpdBtnBlankChk.click();  // the operator checks the chip on channel 2 meanwhile
    app().main.SpdBtnVerify.click();
    Pump();
    ReceivePortData(app(), 0, reply.data() + 5, reply.size() - 5);
    EXPECT_TRUE(Said(0, "芯片为空！"));
    EXPECT_EQ(app().channels[0].state, kStateProgram);  // the sequence goes on to programming
    EXPECT_FALSE(app().channels[0].timedGauge);
}

// A command names its operation on the channels it starts, not on a busy one (its chip
// keeps the command it started under), and not on one it could not start.
TEST_F(Operations, eachChannelCarriesTheOperationOfTheCommandThatStartedIt) {
    ProgrammerConfig quiet;
    quiet.faults.silentAfter = 1;
    Start({quiet, ProgrammerConfig{}});
    app().main.AutoSpdBtn.click();
    Pump();
    ASSERT_TRUE(app().channels[0].busy);
    app().main.SpdBtnBlankChk.click();
    EXPECT_EQ(app().channels[0].operation, Operation::Auto);
    EXPECT_EQ(app().channels[1].operation, Operation::BlankCheck);
    EXPECT_EQ(app().channels[2].operation, Operation::None);  // no programmer there
    Pump();
    // Without a firmware file the upgrade starts no box, and names none.
    app().channels[1].operation = Operation::None;
    app().main.DoFirmwareUpgrade1.click();
    EXPECT_EQ(app().channels[0].operation, Operation::Auto);
    EXPECT_EQ(app().channels[1].operation, Operation::None);
}

// Each step's end is reported once, with what it ended with: a failed memory read too.
TEST_F(Operations, failedMemoryReadEndsItsStepOnceWithItsStatus) {
    ProgrammerConfig failing;
    failing.faults.chipStatus = 44;
    Start({failing});
    std::vector<std::uint8_t> ends;
    app().onChipEnded = [&](const ChipOutcome& outcome) { ends.push_back(outcome.status.value_or(0)); };
    app().main.ReadAddress1.click();
    Pump();
    EXPECT_EQ(ends, std::vector<std::uint8_t>{44});
    EXPECT_TRUE(Said(0, "Flash Memory错误！"));
    EXPECT_FALSE(app().channels[0].busy);
}


// ---- the verdict under line faults -------------------------------------------------------

// Each fault on one box during an automatic run: the step ends exactly once; a pass means
// the chip holds the image; a failure names what went wrong, never with the success text.
TEST(LineFaults, everyStepEndsOnceWithAVerdictTheChipBearsOut) {
    const struct {
        const char* what;
        FaultModes faults;
        bool passes;
        const char* seen;  // in the channel's lines
    } cases[] = {
        {"junk with a false opener", {.delimiterJunk = true}, false, "数据包错误！"},
        // The copies stay on the line: one lands in the quiet wait before the verdict.
        {"late duplicate of every reply", {.lateDuplicate = true}, false, "Line out of step"},
        {"bare status where data is due", {.statusForData = true}, false, "数据包错误！"},
        {"hang-up inside a reply", {.hangupMidFrameAfter = 4}, false, nullptr},
        {"write error", {.writeError = 1.0}, false, "串口通讯错误！ /dev/ttyVCP0: Write error (simulated)"},
        {"line error before a reply", {.lineError = 1.0}, false, "串口通讯错误！ /dev/ttyVCP0: Unknown error (simulated)"},
    };
    for (const auto& c : cases) {
        HostOnBench host({ProgrammerConfig{}});
        App& app = *host.app;
        SearchProgrammers(app);
        host.pump();
        ASSERT_TRUE(app.channels[0].identified) << c.what;
        host.bench.programmer(0).config().faults = c.faults;
        const auto part = FindPart("FG8190Sxx");
        ChoosePart(app, part->family, part->index);
        for (std::size_t i = 0; i < 0x20000; ++i) app.images.MainFlashImage[i] = static_cast<std::uint8_t>(i * 5 + 3);
        app.state.fileLoaded = true;
        int ends = 0;
        app.onChipEnded = [&ends](const ChipOutcome& outcome) { ends += !outcome.standalone(); };

        app.main.AutoSpdBtn.click();
        for (int tick = 0; tick < 3000 && app.channels[0].busy; ++tick) {
            host.bench.advance(10);
            SuperviseChannels(app);
        }
        host.bench.advance(1000);  // late bytes still arrive
        for (int tick = 0; tick < 100; ++tick) SuperviseChannels(app);

        const ProgrammerChannel& channel = app.channels[0];
        EXPECT_FALSE(channel.busy) << c.what;
        EXPECT_EQ(ends, 1) << c.what;
        EXPECT_EQ(!channel.lastStepFailed, c.passes) << c.what << ": " << channel.lastMessage;
        if (channel.lastStepFailed) {
            EXPECT_NE(channel.lastMessage, "操作成功！") << c.what;
        } else {
            std::vector<std::uint8_t> chip(app.chip.FlashKB * 1024u);
            ASSERT_TRUE(host.bench.programmer(0).chip().flash.read(0, chip.data(), chip.size()));
            EXPECT_TRUE(std::equal(chip.begin(), chip.end(), app.images.MainFlashImage.begin())) << c.what;
        }
        EXPECT_EQ(host.fakes.beep.count, 0) << c.what;
        if (c.seen) {
            bool said = false;
            for (const std::string_view line : app.panel.lines()) said = said || line.find(c.seen) != std::string::npos;
            EXPECT_TRUE(said) << c.what;
        }
    }
}

// A box working by itself sends only its reports, and no command empties the receive
// buffer between them: false openers in its stream must cost none of its chips' reports.
TEST(LineFaults, falseOpenersFromABoxWorkingByItself_loseNoChipReport) {
    HostOnBench host({ProgrammerConfig{}});
    App& app = *host.app;
    SearchProgrammers(app);
    host.pump();
    ASSERT_TRUE(app.channels[0].identified);
    const auto part = FindPart("FG8190Sxx");
    ChoosePart(app, part->family, part->index);
    for (std::size_t i = 0; i < 0x8000; ++i) app.images.MainFlashImage[i] = static_cast<std::uint8_t>(i * 3 + 1);
    app.state.fileLoaded = true;
    app.main.SpdBtnDownLoad.click();
    host.pump();
    SimulatedProgrammer& box = host.bench.programmer(0);
    ASSERT_TRUE(box.standalone());

    box.config().faults.delimiterJunk = true;  // before or after each report
    for (int i = 0; i < 100; ++i) host.bench.advance(100);
    ASSERT_GE(box.standalonePassed(), 3u);
    EXPECT_EQ(app.totals.okTotal, box.standalonePassed());
    EXPECT_EQ(app.totals.ngTotal, box.standaloneFailed());
}

}  // namespace
}  // namespace tavrel::sim
