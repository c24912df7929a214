// What the station shows and records over simulated programmers when a run is started
// by the keyboard, and when a programmer's own firmware is upgraded between runs.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "chips/catalogue.h"
#include "shell/chip_selection.h"
#include "firmware_file_writer.h"
#include "host_on_bench.h"
#include "station_session.h"
#include "codec/firmware_file.h"
#include "engine/port_discovery.h"
#include "engine/channel_display.h"
#include "engine/operations.h"
#include "shell/station_records.h"
#include "seeded_random.h"
#include "shell/commands.h"
#include "text/text_format.h"
#include "temp_dir.h"

namespace tavrel::sim {
namespace {

// A record's rows, without its header.
std::vector<std::string> Rows(const std::string& text) {
    std::vector<std::string> rows = Lines(text);
    if (!rows.empty()) rows.erase(rows.begin());
    return rows;
}

class StationScreen : public StationSession {
protected:
    std::uint8_t ImageByte(std::size_t i) const override { return static_cast<std::uint8_t>(i * 7 + 1); }
    // A firmware file as new as the boxes' own, so the search still takes them.
    void CarryFirmware(const std::string& version = "V2.1", std::uint32_t seed = 5) {
        SeededRandom random(seed);
        const auto image = MakeFirmwareImage("Tavrel200KCP " + version + ", 2026", 4);
        const auto file = ComposeFirmwareFile(version, FirmwareEndAddressFor(image.size()), image, random);
        ASSERT_TRUE(ParseFirmwareFile(std::string(file.begin(), file.end()), app().firmware));
        app().state.firmwareFileValid = true;
    }
};

// Space or Enter starts the same automatic run as F5: its chips get their rows, and their
// serial numbers continue from the line's serial-state file, as after F5.
TEST_F(StationScreen, runStartedByTheKeyboard_isRecordedAndNumberedAsAnyOther) {
    const std::string record = folder.file("line.csv"), state = folder.file("line.serial");
    std::ofstream(state) << "0x00000500\n";  // a previous session got this far
    StartSession(1, record, state);
    FormKeyPress(app(), ' ', KeyFocus::Other);
    host->pump();
    ASSERT_EQ(app().main.Gauges[0].state(), GaugeState::Passed);

    const auto rows = Rows(testing::TempDir::read(record));
    ASSERT_EQ(rows.size(), 1u);
    const auto f = Fields(rows[0]);
    ASSERT_EQ(f.size(), 15u) << rows[0];
    EXPECT_EQ(f[3], "auto");
    EXPECT_EQ(f[4], "OK");
    EXPECT_EQ(f[11], "0x00000500");  // not the project's 0x100 again
    EXPECT_TRUE(Said(0, "S/N 0x00000500"));
    EXPECT_EQ(NextInState(state), 0x501u);
}

// Upgrading a programmer's firmware programs no chip: the bar shows the upgrade while it
// runs, not the last chip's PASS, and the shift's pieces and the record stay as they were.
TEST_F(StationScreen, firmwareUpgradeAfterARun_isNoPieceAndShowsItself) {
    const std::string record = folder.file("line.csv");
    StartSession(1, record, "");
    CarryFirmware();
    app().main.AutoSpdBtn.click();
    host->pump();
    ASSERT_EQ(CountShift(app()).passed, 1u);

    app().main.DoFirmwareUpgrade1.click();
    ASSERT_TRUE(app().channels[0].busy);
    EXPECT_EQ(app().main.Gauges[0].state(), GaugeState::Running) << app().main.Gauges[0].text();
    host->pump();
    ASSERT_EQ(host->bench.programmer(0).completedUpgrades(), 1);
    EXPECT_EQ(CountShift(app()).passed, 1u);
}

// The upgrade command names only the channels it upgrades: one that had no box then must
// not lend that name to the upgrade a box plugged in later asks for at a search.
TEST_F(StationScreen, upgradeOnSearchOnAChannelTheUpgradeCommandFoundEmpty_writesNoRow) {
    const std::string record = folder.file("line.csv");
    StartSession(2, record, "");
    CarryFirmware();
    host->bench.programmer(1).config().faults.silent = true;  // no box behind channel 2 yet
    app().main.BitBtnFindDev.click();
    host->pump();
    ASSERT_TRUE(app().channels[0].identified);
    ASSERT_FALSE(app().channels[1].identified);
    app().main.DoFirmwareUpgrade1.click();
    host->pump();
    ASSERT_EQ(host->bench.programmer(0).completedUpgrades(), 1u);
    ASSERT_EQ(Rows(testing::TempDir::read(record)).size(), 1u);

    host->bench.programmer(1).config().faults.silent = false;  // an older box is plugged in
    host->bench.programmer(1).config().identity = "Tavrel200KCP V1.0, 2020";
    host->bench.programmer(1).config().upgradeMarker = true;
    app().main.BitBtnFindDev.click();
    host->pump();
    ASSERT_EQ(host->bench.programmer(1).completedUpgrades(), 1u);
    const auto rows = Rows(testing::TempDir::read(record));
    EXPECT_EQ(rows.size(), 1u) << rows.back();
}

// A search that finds a box asking for new firmware upgrades it at once: no chip row
// comes of that, under the name of the command the channel last ran or any other.
TEST_F(StationScreen, upgradeOnSearch_writesNoChipRow) {
    const std::string record = folder.file("line.csv");
    StartSession(1, record, "");
    CarryFirmware();
    app().main.AutoSpdBtn.click();
    host->pump();
    ASSERT_EQ(Rows(testing::TempDir::read(record)).size(), 1u);

    host->bench.programmer(0).config().identity = "Tavrel200KCP V1.0, 2020";  // swapped for an older box
    host->bench.programmer(0).config().upgradeMarker = true;
    app().main.BitBtnFindDev.click();
    host->pump();
    ASSERT_EQ(host->bench.programmer(0).completedUpgrades(), 1);
    const auto rows = Rows(testing::TempDir::read(record));
    EXPECT_EQ(rows.size(), 1u) << rows.back();
    EXPECT_EQ(CountShift(app()).passed, 1u);
}

// The upgrade command writes its own row, named so, as the command line does; an upgrade
// the box asks for at a later search has none, though the channel's last command was one.
TEST_F(StationScreen, upgradeCommand_writesItsOwnRowAndNoMore) {
    const std::string record = folder.file("line.csv");
    StartSession(1, record, "");
    CarryFirmware();
    app().main.DoFirmwareUpgrade1.click();
    host->pump();
    ASSERT_EQ(host->bench.programmer(0).completedUpgrades(), 1u);
    auto rows = Rows(testing::TempDir::read(record));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Fields(rows[0])[3], "upgrade");

    host->bench.programmer(0).config().identity = "Tavrel200KCP V1.0, 2020";  // swapped for an older box
    host->bench.programmer(0).config().upgradeMarker = true;
    app().main.BitBtnFindDev.click();
    host->pump();
    ASSERT_EQ(host->bench.programmer(0).completedUpgrades(), 2u);
    rows = Rows(testing::TempDir::read(record));
    EXPECT_EQ(rows.size(), 1u) << rows.back();
}

// A whole read-back on channel 1 replaces the image while another channel is part-way
// through its automatic run: a chip that passes must hold the image its row names.
TEST_F(StationScreen, readBackWhileAnotherChannelRuns_neverRecordsAChipWithAnImageItDoesNotHold) {
    const std::string record = folder.file("line.csv");
    StartSession(2, record, "");
    host->bench.programmer(1).config().faults.blockMs = 10;  // channel 2 answers slowly
    app().main.AutoSpdBtn.click();
    host->pump();
    ASSERT_EQ(app().main.Gauges[0].state(), GaugeState::Passed);
    // Another chip goes into socket 1: the same but for its first bytes.
    const std::uint8_t other[16] = {0xAA, 0xBB, 0xCC, 0xDD};
    host->bench.programmer(0).chip().flash.write(0, other, sizeof other);
    // Channel 2 has programmed and begun to verify the file when the read is asked for.
    ProgrammerChannel& second = app().channels[1];
    for (int i = 0; i < 10000 && !(second.state == kStateVerify && second.blockIndex >= 4); ++i)
        host->run(1);
    ASSERT_EQ(second.state, kStateVerify);
    app().main.ReadChipMemory1.click();
    host->pump();
    for (int i = 0; i < 10000 && second.busy; ++i) host->run(1);
    ASSERT_FALSE(second.busy);

    const auto rows = Rows(testing::TempDir::read(record));
    const auto last = Fields(rows.back());
    ASSERT_EQ(last[1], "2") << rows.back();
    std::uint8_t chip[16] = {};
    host->bench.programmer(1).chip().flash.read(0, chip, sizeof chip);
    const bool holdsNamedImage = std::equal(chip, chip + 16, app().images.MainFlashImage.begin());
    EXPECT_TRUE(last[4] == "NG" || holdsNamedImage)
        << "channel 2's chip passed under \"" << last[8] << "\" but holds other bytes";
}

// Intel HEX text of bytes at an address, sixteen to a line.
std::string HexFile(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    auto line = [](std::vector<std::uint8_t> record) {
        std::uint8_t sum = 0;
        for (std::uint8_t b : record) sum = static_cast<std::uint8_t>(sum + b);
        record.push_back(static_cast<std::uint8_t>(-sum));
        std::string text = ":";
        for (std::uint8_t b : record) text += Printf("%02X", b);
        return text + "\n";
    };
    std::string text = line({2, 0, 0, 4, static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16)});
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        const std::uint32_t here = address + static_cast<std::uint32_t>(at);
        std::vector<std::uint8_t> data = {16, static_cast<std::uint8_t>(here >> 8), static_cast<std::uint8_t>(here), 0};
        data.insert(data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + 16));
        text += line(data);
    }
    return text + ":00000001FF\n";
}

// Opening a file replaces the image as a read-back does: while a channel still works with
// the image (here channel 2 verifies, and the new file differs only in bytes it has
// verified already) the file is not opened and the panel says why; the chip passes under
// the name whose bytes it holds, and once the channels rest the file opens.
TEST_F(StationScreen, fileOpenedWhileAnotherChannelVerifies_neverRecordsAChipWithAnImageItDoesNotHold) {
    const std::string record = folder.file("line.csv"), hex = folder.file("other.hex");
    StartSession(2, record, "");
    app().state.chipSelected = true;
    host->bench.programmer(1).config().faults.blockMs = 10;  // channel 2 answers slowly
    app().main.AutoSpdBtn.click();
    host->pump();
    ProgrammerChannel& second = app().channels[1];
    for (int i = 0; i < 10000 && !(second.state == kStateVerify && second.blockIndex >= 4); ++i)
        host->run(1);
    ASSERT_EQ(second.state, kStateVerify);
    std::vector<std::uint8_t> changed(app().images.MainFlashImage.begin(), app().images.MainFlashImage.begin() + 0x8000);
    std::fill_n(changed.begin(), 16, 0x5A);
    std::ofstream(hex) << HexFile(app().chip.FlashStart, changed);
    host->fakes.prompts.fileChoices.push_back(FileChoice{hex, 1});
    app().main.SpdBtnOpen.click();
    EXPECT_NE(app().images.MainFlashImage[0], 0x5A) << "the image changed under a running step";
    EXPECT_TRUE(PanelHas("File not opened: channel 2 is still working with the image."));
    for (int i = 0; i < 10000 && second.busy; ++i) host->run(1);
    ASSERT_FALSE(second.busy);

    const auto rows = Rows(testing::TempDir::read(record));
    const auto last = Fields(rows.back());
    ASSERT_EQ(last[1], "2") << rows.back();
    EXPECT_EQ(last[4], "OK") << rows.back();
    EXPECT_EQ(last[8], "/line/firmware.hex") << rows.back();
    std::uint8_t chip[16] = {};
    host->bench.programmer(1).chip().flash.read(0, chip, sizeof chip);
    EXPECT_TRUE(std::equal(chip, chip + 16, app().images.MainFlashImage.begin()));

    host->fakes.prompts.fileChoices.push_back(FileChoice{hex, 1});
    app().main.SpdBtnOpen.click();
    EXPECT_EQ(app().images.MainFlashImage[0], 0x5A) << "the file did not open once the channels rested";
}

// The other order: while channel 1 reads its chip into the image, no run starts on the
// other channels (the panel says why); once the read has ended, a run programs and names
// the read-back.
TEST_F(StationScreen, runAskedForWhileChannelOneReadsBack_startsNothingUntilTheReadEnds) {
    const std::string record = folder.file("line.csv");
    StartSession(2, record, "");
    host->bench.programmer(0).config().faults.blockMs = 10;  // channel 1 reads slowly
    const std::uint8_t other[16] = {0xAA, 0xBB, 0xCC, 0xDD};
    host->bench.programmer(0).chip().flash.write(0, other, sizeof other);
    app().main.ReadChipMemory1.click();
    ASSERT_TRUE(app().channels[0].busy);
    app().main.AutoSpdBtn.click();
    EXPECT_FALSE(app().channels[1].busy);
    bool told = false;
    for (const std::string_view line : app().panel.lines())
        told = told || line.find("channel 1 is reading its chip into the image") != std::string_view::npos;
    EXPECT_TRUE(told);
    for (int i = 0; i < 10000 && app().channels[0].busy; ++i) host->run(1);
    ASSERT_EQ(app().main.Gauges[0].state(), GaugeState::Passed);
    ASSERT_EQ(app().images.MainFlashImage[0], 0xAA);

    app().main.AutoSpdBtn.click();
    host->pump();
    const auto rows = Rows(testing::TempDir::read(record));
    const auto last = Fields(rows.back());
    ASSERT_EQ(last[1], "2") << rows.back();
    EXPECT_EQ(last[4], "OK");
    EXPECT_EQ(last[8].rfind("Read back from channel 1", 0), 0u) << last[8];
    std::uint8_t chip[16] = {};
    host->bench.programmer(1).chip().flash.read(0, chip, sizeof chip);
    EXPECT_TRUE(std::equal(chip, chip + 16, other));
}

// A download leaves the programmers numbering chips by themselves from the number it
// carried: those numbers are given, and the line's serial-state file must not hand them
// out again to the next host-driven chips.
TEST_F(StationScreen, numbersTheProgrammersGaveOffLine_areNotHandedOutAgain) {
    const std::string record = folder.file("line.csv"), state = folder.file("line.serial");
    StartSession(1, record, state);
    app().main.AddrEdit.setText(Printf("0x%08X", app().chip.FlashStart + 0x7FF0));
    app().main.SpdBtnDownLoad.click();
    host->pump();
    ASSERT_TRUE(host->bench.programmer(0).standalone());
    for (int i = 0; i < 50; ++i) host->bench.advance(100);  // two chips programmed off line
    ASSERT_EQ(host->bench.programmer(0).standalonePassed(), 2u);
    std::uint8_t number[4] = {};  // the second chip's, big endian
    host->bench.programmer(0).chip().flash.read(0x7FF0, number, 4);
    ASSERT_EQ(number[3], 0x01) << int(number[2]);
    ASSERT_EQ(number[2], 0x01);

    app().main.AutoSpdBtn.click();
    host->pump();
    ASSERT_EQ(app().main.Gauges[0].state(), GaugeState::Passed);
    // The box gave 0x100 and 0x101 off line; the host's next chip must not be 0x100 again.
    EXPECT_FALSE(Said(0, "S/N 0x00000100"));
    EXPECT_FALSE(Said(0, "S/N 0x00000101"));
}

// The panel tells the operator of a box refused for its old firmware to run "Do Firmware
// Upgrade" and search again: doing so must bring that box up to date and into use, alone
// on the line or beside boxes that are current.
TEST_F(StationScreen, followingTheAdviceForAnOldFirmwareBox_upgradesThatBox) {
    for (const int current : {0, 1}) {
        SCOPED_TRACE(current);
        // The old box comes after the current ones.
        const int old = current;
        std::vector<ProgrammerConfig> boxes(static_cast<std::size_t>(old) + 1);
        for (ProgrammerConfig& box : boxes) box.identity = "Tavrel200KCP V2.5, 2026";
        boxes.back().identity = "Tavrel200KCP V2.1, 2026";
        host = std::make_unique<HostOnBench>(boxes);
        CarryFirmware("V2.5", 9);
        SearchProgrammers(app());
        host->pump();
        ASSERT_TRUE(Said(old, "run Command > Do Firmware Upgrade, then search again."));

        app().main.DoFirmwareUpgrade1.click();
        host->pump();
        EXPECT_EQ(host->bench.programmer(static_cast<std::size_t>(old)).completedUpgrades(), 1u);
        SearchProgrammers(app());
        host->pump();
        EXPECT_TRUE(app().channels[old].identified);
    }
}

// An upgrade that did not finish (the box stopped answering part-way) leaves the box on
// its old firmware: it runs no chips, and the advice to run "Do Firmware Upgrade" again
// must still work.
TEST_F(StationScreen, upgradeThatStoppedPartWay_canBeRunAgain) {
    std::vector<ProgrammerConfig> boxes(1);
    boxes[0].identity = "Tavrel200KCP V2.1, 2026";
    boxes[0].faults.silentAfter = 3;  // the search and two blocks, then nothing
    host = std::make_unique<HostOnBench>(boxes);
    CarryFirmware("V2.5", 9);
    SearchProgrammers(app());
    host->pump();
    ASSERT_TRUE(Said(0, "run Command > Do Firmware Upgrade, then search again."));
    app().main.DoFirmwareUpgrade1.click();
    host->pump();
    for (int tick = 0; tick < 5000 && app().channels[0].busy; ++tick) app().main.Timer1.fire();
    ASSERT_FALSE(app().channels[0].busy);
    ASSERT_EQ(host->bench.programmer(0).completedUpgrades(), 0u);
    host->bench.programmer(0).config().faults.silentAfter.reset();  // answering again
    // Its firmware is half written: it is no programmer to run chips with.
    const auto part = FindPart("FG8190Sxx");
    ASSERT_TRUE(part.has_value());
    ChoosePart(app(), part->family, part->index);
    app().state.fileLoaded = true;
    app().main.AutoSpdBtn.click();
    EXPECT_FALSE(app().channels[0].busy) << "a chip run started on a box whose upgrade stopped part-way";
    host->pump();

    SearchProgrammers(app());
    host->pump();
    ASSERT_TRUE(app().channels[0].olderFirmware);
    app().main.DoFirmwareUpgrade1.click();
    host->pump();
    EXPECT_EQ(host->bench.programmer(0).completedUpgrades(), 1u);
}

// A new search clears what it replaces: the red panel that names the programmer found
// does not go on naming one the new search did not find.
TEST_F(StationScreen, searchThatFindsNoProgrammer_leavesNoneNamed) {
    StartSession(1, "", "");
    ASSERT_EQ(app().main.InfoPanel.caption(), "Tavrel200KCP V2.1, 2026");
    host->bench.programmer(0).config().faults.silent = true;  // powered off behind its adapter
    app().main.BitBtnFindDev.click();
    host->pump();
    ASSERT_EQ(app().state.programmersFound, 0);
    EXPECT_NE(app().main.InfoPanel.caption(), "Tavrel200KCP V2.1, 2026");
}

// With the line's serial-state file the typed start value no longer decides: a number
// typed while one channel still runs, and a blank check on another, must not take the
// file back to numbers already given.
TEST_F(StationScreen, numberTypedDuringARun_neverTakesTheStateFileBack) {
    const std::string record = folder.file("line.csv"), state = folder.file("line.serial");
    std::ofstream(state) << "0x00000500\n";
    StartSession(2, record, state);
    host->bench.programmer(1).config().faults.blockMs = 10;  // channel 2 answers slowly
    app().main.AutoSpdBtn.click();
    host->pump();
    ASSERT_TRUE(Said(0, "S/N 0x00000500"));
    ASSERT_TRUE(app().channels[1].busy);

    app().main.SNEdit1.setText("0x00000010");  // typed while channel 2 works
    app().main.SpdBtnBlankChk.click();
    host->pump();
    for (int i = 0; i < 10000 && app().channels[1].busy; ++i) host->run(1);
    ASSERT_EQ(app().main.Gauges[1].state(), GaugeState::Passed);
    EXPECT_TRUE(Said(1, "S/N 0x00000501"));
    EXPECT_EQ(NextInState(state), 0x502u);
}

}  // namespace
}  // namespace tavrel::sim
