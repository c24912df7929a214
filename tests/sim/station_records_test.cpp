// The desktop's production record over simulated programmers: the command line's rows,
// serial numbers that continue across sessions, and faults told to the operator.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "chips/catalogue.h"
#include "chips/serial_numbers.h"
#include "codec/status_codes.h"
#include "shell/chip_selection.h"
#include "file_faults.h"
#include "engine/operations.h"
#include "host_on_bench.h"
#include "station_session.h"
#include "engine/port_discovery.h"
#include "engine/channel_display.h"
#include "records/sqlite_connection.h"
#include "shell/station_records.h"
#include "records/row_origin.h"
#include "shell/log_files.h"
#include "shell/startup.h"
#include "text/text_format.h"
#include "temp_dir.h"

namespace tavrel::sim {
namespace {

// The command line's header row, as its record tests read it.
constexpr const char* kCliHeader =
    "time,channel,port,operation,result,status,message,part,file,file_checksum,chip_crc_acc,serial_number,elapsed_s,outcome,"
    "row_id,run_id,station,box,box_identity,project,operator,lot,chip_uid,serial_inferred";

class StationRecordsTest : public StationSession {
protected:
    std::vector<testing::PromptRecord>& boxes() { return host->fakes.prompts.shown; }
    void RunAuto() {
        app().main.AutoSpdBtn.click();
        host->pump();
    }
};

// A download's verdict line comes after its step has ended; its row says it all the same,
// as the command line's does.
TEST_F(StationRecordsTest, aPassingDownloadsRowCarriesItsVerdictsText) {
    const std::string record = folder.file("line.csv");
    StartSession(1, record, "");
    app().main.SpdBtnDownLoad.click();
    host->pump();
    const auto f = Fields(Lines(testing::TempDir::read(record)).at(1));
    EXPECT_EQ(f[3], "download");
    EXPECT_EQ(f[4], "OK");
    EXPECT_EQ(f[6], "数据下载成功！");
    EXPECT_EQ(f[13], "passed");
}

// The chip's number is noted on its line after the step's last line, the verdict's: a chip
// that took a number and then failed its verify reads "数据包错误！", then its number.
TEST_F(StationRecordsTest, aChipsSerialNumberIsNotedAfterItsVerdictsLine) {
    const std::string record = folder.file("line.csv");
    StartSession(1, record, "");
    host->bench.programmer(0).config().faults.statusForData = true;  // the verify reads no data
    RunAuto();

    const auto& lines = app().panel.lines();
    const auto at = [&](const std::string& text) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find("Channel 1: " + text) != std::string_view::npos) return static_cast<long>(i);
        return -1L;
    };
    ASSERT_GE(at("数据包错误！"), 0);
    EXPECT_EQ(at("S/N 0x00000100"), at("数据包错误！") + 1);
    const auto f = Fields(Lines(testing::TempDir::read(record)).at(1));
    EXPECT_EQ(f[6], "数据包错误！");
    EXPECT_EQ(f[11], "0x00000100");
    EXPECT_EQ(f[13], "failed");
}

TEST_F(StationRecordsTest, automaticRun_writesTheCommandLinesRowsAndNamesEachChipsSerialNumber) {
    const std::string record = folder.file("line.csv");
    StartSession(2, record, folder.file("line.serial"));
    RunAuto();

    const auto lines = Lines(testing::TempDir::read(record));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], kCliHeader);
    std::set<std::string> serials;
    for (int row = 1; row <= 2; ++row) {
        const auto f = Fields(lines[static_cast<std::size_t>(row)]);
        ASSERT_EQ(f.size(), 24u) << lines[static_cast<std::size_t>(row)];
        EXPECT_TRUE(std::regex_match(f[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << f[0];
        const int ch = std::stoi(f[1]) - 1;
        EXPECT_EQ(f[2], app().channels[ch].portName);
        EXPECT_EQ(f[3], "auto");
        EXPECT_EQ(f[4], "OK");
        EXPECT_EQ(f[5], "0");
        EXPECT_EQ(f[7], "FG8190Sxx");
        EXPECT_EQ(f[8], "/line/firmware.hex");
        EXPECT_TRUE(std::regex_match(f[9], std::regex("0x[0-9A-F]{8}"))) << f[9];
        EXPECT_TRUE(std::regex_match(f[10], std::regex("0x[0-9A-F]{4}/0x[0-9A-F]{4}"))) << f[10];
        EXPECT_TRUE(std::regex_match(f[12], std::regex(R"(\d+\.\d{3})"))) << f[12];
        EXPECT_EQ(f[13], "passed");
        // The number on the channel's own line is the one in its row, and the one its chip
        // holds at the serial address; the rest of the chip is the image.
        EXPECT_TRUE(Said(ch, "S/N " + f[11])) << f[11];
        EXPECT_EQ(Printf("0x%08X", NumberInChip(ch)), f[11]);
        std::uint8_t around[2];
        host->bench.programmer(static_cast<std::size_t>(ch)).chip().flash.read(kSerialOffset - 1, around, 1);
        host->bench.programmer(static_cast<std::size_t>(ch)).chip().flash.read(kSerialOffset + 4, around + 1, 1);
        EXPECT_EQ(around[0], ImageByte(kSerialOffset - 1));
        EXPECT_EQ(around[1], ImageByte(kSerialOffset + 4));
        serials.insert(f[11]);
    }
    EXPECT_EQ(serials, (std::set<std::string>{"0x00000100", "0x00000101"}));
    EXPECT_EQ(NextInState(folder.file("line.serial")), 0x102u);
    // The host's image is not changed by the numbers it writes.
    EXPECT_EQ(app().images.MainFlashImage[kSerialOffset], ImageByte(kSerialOffset));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(StationRecordsTest, secondSessionWithTheSameStateFile_continuesTheNumbers) {
    const std::string record = folder.file("line.csv"), state = folder.file("line.serial");
    StartSession(1, record, state);
    RunAuto();
    RunAuto();
    // A restart loads the project again, with its own start value.
    StartSession(1, record, state);
    RunAuto();
    EXPECT_TRUE(PanelHas("Serial numbers continue from 0x00000102"));

    const auto lines = Lines(testing::TempDir::read(record));
    ASSERT_EQ(lines.size(), 4u);  // one header for both sessions
    std::vector<std::string> serials;
    for (std::size_t row = 1; row < lines.size(); ++row) serials.push_back(Fields(lines[row])[11]);
    EXPECT_EQ(serials, (std::vector<std::string>{"0x00000100", "0x00000101", "0x00000102"}));
    EXPECT_EQ(NextInState(state), 0x103u);
}

TEST_F(StationRecordsTest, stateFileHeldByAnotherRun_refusesNumberedCommandsWithTheReason) {
    const std::string state = folder.file("line.serial");
    SerialState otherRun;
    ASSERT_TRUE(otherRun.Lock(state));
    StartSession(1, "", state);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].text.find("in use by another run"), std::string::npos) << boxes()[0].text;

    boxes().clear();
    RunAuto();
    EXPECT_FALSE(app().channels[0].busy);
    EXPECT_FALSE(Said(0, "S/N"));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].text.find("refused"), std::string::npos) << boxes()[0].text;
    EXPECT_EQ(app().settings.snValue, 0x100u);

    // Once the other run lets go, the next command takes the file and runs.
    otherRun.Release();
    RunAuto();
    EXPECT_TRUE(Said(0, "S/N 0x00000100"));
    EXPECT_EQ(NextInState(state), 0x101u);
}

// A chip that took its number holds it and is verified against it, whatever the window's
// serial-number controls say by the time its block goes out: a number put elsewhere, or
// none, would leave the row naming a number the chip does not hold.
TEST_F(StationRecordsTest, serialControlsChangedWhileAChipIsProgrammed_leaveItsNumberWhereItWasTaken) {
    const struct {
        const char* name;
        std::function<void(App&)> change;
    } cases[] = {
        {"numbers switched off", [](App& app) { app.main.CheckBoxSN.setChecked(false); }},
        {"address moved, F5 for idle channels", [](App& app) {
             app.main.AddrEdit.setText("0x00000000");  // outside the flash: refused for new chips
             app.main.AutoSpdBtn.click();
         }},
        {"byte order changed, F5 for idle channels", [](App& app) {
             app.main.SNOrderChk.setChecked(false);
             app.main.AutoSpdBtn.click();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string record = folder.file(std::string("changed-") + std::to_string(&c - cases) + ".csv");
        StartSession(1, record, "");
        host->bench.programmer(0).config().faults.blockMs = 5;
        app().main.AutoSpdBtn.click();
        const ProgrammerChannel& channel = app().channels[0];
        for (int i = 0; i < 2000 && !(channel.state == kStateProgram && channel.blockIndex == 0); ++i)
            host->bench.advance(1);
        ASSERT_EQ(channel.state, kStateProgram);
        ASSERT_TRUE(channel.serialNumberWritten);
        c.change(app());
        for (int i = 0; i < 5000 && app().channels[0].busy; ++i) host->run(5);
        ASSERT_FALSE(app().channels[0].busy);
        const auto lines = Lines(testing::TempDir::read(record));
        ASSERT_GE(lines.size(), 2u);
        const auto row = Fields(lines[1]);
        if (row[4] == "OK") {
            EXPECT_EQ(row[11], Printf("0x%08X", NumberInChip(0))) << lines[1];
        }
        EXPECT_EQ(NumberInChip(0), 0x100u);
    }
}

// A project of another part taken up during the session is another line: the file it
// holds is not that line's, and no chip of it takes a number from the file.
TEST_F(StationRecordsTest, projectOfAnotherPartDuringTheSession_isRefusedTheFile) {
    const std::string state = folder.file("line.serial");
    StartSession(1, "", state);
    RunAuto();
    ASSERT_TRUE(Said(0, "S/N 0x00000100"));
    const auto other = FindPart("FG8692Qxx");
    ASSERT_TRUE(other.has_value());
    ChoosePart(app(), other->family, other->index);
    app().state.fileLoaded = true;
    boxes().clear();
    RunAuto();
    EXPECT_FALSE(Said(0, "S/N 0x00000101"));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].text.find("made for part FG8190Sxx"), std::string::npos) << boxes()[0].text;
    EXPECT_NE(boxes()[0].text.find("FG8692Qxx"), std::string::npos) << boxes()[0].text;
    EXPECT_EQ(NextInState(state), 0x101u);
    EXPECT_EQ(SerialState::Read(state)->part, "FG8190Sxx");
}

TEST_F(StationRecordsTest, rowsThatCannotBeWritten_areToldOnEachChannelLineAndInOneBox) {
    const std::string record = folder.file("line.csv");
    StartSession(3, record, "");
    const std::string before = testing::TempDir::read(record);
    {
        testing::FileSizeLimit full(before.size() + 10);
        RunAuto();
    }
    for (int ch = 0; ch < 3; ++ch) EXPECT_TRUE(Said(ch, "production record row cannot be written")) << ch;
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].kind, "error");
    EXPECT_EQ(testing::TempDir::read(record), before);  // no part of a row stays behind

    // Writing works again: rows follow, and the next fault gets its box again.
    RunAuto();
    EXPECT_EQ(Lines(testing::TempDir::read(record)).size(), 4u);
}

// The chips' database refuses the rows (its disk full): each chip's line says its row is
// not stored and one box tells the operator; once it can write again, rows follow.
TEST_F(StationRecordsTest, rowsTheDatabaseCannotStore_areToldOnEachChannelLineAndInOneBox) {
    const std::string database = folder.file("station.sqlite");
    StartSession(2, "", "");
    records.reset();  // its hooks go before the next one sets its own
    records = std::make_unique<StationRecords>(app(), StationRecordFiles{"", "", database});
    records->Start();
    ASSERT_TRUE(records->storing());
    {
        testing::FileSizeLimit full(4096);  // no log frame of a transaction fits
        RunAuto();
    }
    for (int ch = 0; ch < 2; ++ch) EXPECT_TRUE(Said(ch, "its row cannot be stored in")) << ch;
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].kind, "error");
    EXPECT_NE(boxes()[0].text.find("its row cannot be stored"), std::string::npos) << boxes()[0].text;

    RunAuto();
    SqliteConnection db;
    std::string error;
    ASSERT_TRUE(db.Open(database, error)) << error;
    SqliteStatement count(db, "SELECT count(*) FROM chips");
    ASSERT_EQ(count.Step(), SQLITE_ROW);
    EXPECT_EQ(count.Integer(0), 2);
}

// A number goes into a chip only once the file holds the one after it: a file that cannot
// be written gives the chip none (its row NG, status 71, the reason), the number is not
// lost, and the next session refuses the file until an operator has checked it.
TEST_F(StationRecordsTest, nextSerialNumberThatCannotBeStored_givesTheChipNoneAndMarksTheFile) {
    const std::string state = folder.file("line.serial"), record = folder.file("line.csv");
    StartSession(1, record, state);
    RunAuto();  // 0x100; the file now holds 0x101
    app().main.AutoSpdBtn.click();
    {
        testing::FileSizeLimit full(4);  // the disk fills before the chip is programmed
        host->pump();
    }
    EXPECT_TRUE(Said(0, "cannot be kept"));
    EXPECT_FALSE(Said(0, "S/N 0x00000101"));
    EXPECT_EQ(NumberInChip(0), 0xFFFFFFFFu);  // erased, and no block written
    EXPECT_TRUE(std::filesystem::exists(SerialState::UnresolvedMarker(state)));
    EXPECT_TRUE(app().channels[0].lastStepFailed);
    EXPECT_EQ(app().channels[0].lastStatus, 71);  // the row could not be written on the full disk either

    // Writing works again: the same session knows no chip holds 0x101, and gives it.
    RunAuto();
    EXPECT_TRUE(Said(0, "S/N 0x00000101"));
    EXPECT_EQ(NumberInChip(0), 0x101u);
    EXPECT_EQ(NextInState(state), 0x102u);

    // A later session refuses the file until the marker is gone.
    StartSession(1, record, state);
    ASSERT_FALSE(boxes().empty());
    EXPECT_NE(boxes().back().text.find(".unresolved"), std::string::npos) << boxes().back().text;
    std::filesystem::remove(SerialState::UnresolvedMarker(state));
    RunAuto();
    EXPECT_TRUE(Said(0, "S/N 0x00000102"));
}

// A chip that fails after it took its number keeps it: its row names it, and the next chip
// gets the next one. A lone verify compares the image around the number and names the
// number it reads there; the byte order is the window's.
TEST_F(StationRecordsTest, numbersGoIntoChipsOnceWhetherTheyPassOrFailAndAVerifyReadsThem) {
    const std::string record = folder.file("line.csv");
    StartSession(1, record, folder.file("line.serial"));
    app().main.SNOrderChk.setChecked(false);  // little-endian
    host->bench.programmer(0).config().faults.chipStatus = kStatusFlashError;
    app().main.SpdBtnProg.click();
    host->pump();
    host->bench.programmer(0).config().faults.chipStatus.reset();
    RunAuto();
    std::uint8_t bytes[4];
    host->bench.programmer(0).chip().flash.read(kSerialOffset, bytes, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4), (std::vector<std::uint8_t>{0x01, 0x01, 0x00, 0x00}));

    // Another number put into the chip by hand: the verify passes and names it.
    const std::uint8_t other[4] = {0x78, 0x56, 0x34, 0x12};
    host->bench.programmer(0).chip().flash.write(kSerialOffset, other, 4);
    app().main.SpdBtnVerify.click();
    host->pump();

    const auto lines = Lines(testing::TempDir::read(record));
    ASSERT_EQ(lines.size(), 4u);
    const auto failed = Fields(lines[1]), passed = Fields(lines[2]), verified = Fields(lines[3]);
    EXPECT_EQ(failed[3] + " " + failed[4] + " " + failed[11], "program NG 0x00000100");
    EXPECT_EQ(passed[3] + " " + passed[4] + " " + passed[11], "auto OK 0x00000101");
    EXPECT_EQ(verified[3] + " " + verified[4] + " " + verified[11], "verify OK 0x12345678");
    EXPECT_EQ(NextInState(folder.file("line.serial")), 0x102u);
}

// Numbers that cannot be handed out give no chip one: settings that could never give one
// start nothing, and a chip that finds the numbers used up fails with the reason before
// any block is written.
TEST_F(StationRecordsTest, numbersThatCannotBeGiven_failTheChipWithTheReasonAndWriteNothing) {
    const struct {
        const char* start;
        const char* increment;
        const char* address;
        const char* reason;
    } cases[] = {
        {"0x00000100", "0", "0x08001FFE", "increment is 0"},
        {"0xFFFFFFFF", "1", "0x08001FFE", "used up"},  // the second chip: the first takes 0xFFFFFFFF
        {"0x00000100", "1", "0x0800FFFE", "does not hold 4 bytes inside the flash"},
        {"0x00000100", "1", "0x00001000", "does not hold 4 bytes inside the flash"},
    };
    for (const auto& c : cases) {
        StartSession(2, "", "");
        app().main.SNEdit1.setText(c.start);
        app().main.GainEdit.setText(c.increment);
        app().main.AddrEdit.setText(c.address);
        RunAuto();
        const bool firstTakesOne = std::string(c.reason) == "used up";
        EXPECT_EQ(Said(0, "S/N 0xFFFFFFFF"), firstTakesOne) << c.reason;
        const int refused = firstTakesOne ? 1 : 0;
        if (firstTakesOne) {
            EXPECT_TRUE(Said(refused, c.reason)) << c.reason;
            EXPECT_EQ(app().channels[refused].lastStatus, kStatusSerialNumberError) << c.reason;
        } else {
            EXPECT_TRUE(PanelHas("Not started: ")) << c.reason;
            EXPECT_TRUE(PanelHas(c.reason)) << c.reason;
            EXPECT_FALSE(Said(0, "芯片查空")) << c.reason;  // no chip was touched
        }
        EXPECT_TRUE(host->bench.programmer(static_cast<std::size_t>(refused)).chip().flash.blank()) << c.reason;
    }
}

// Boxes downloaded together for stand-alone work each number from a range of their own
// and stop at its end; the line's number moves past all the ranges at once.
TEST_F(StationRecordsTest, downloadToSeveralBoxes_givesEachItsOwnRangeOfNumbers) {
    const std::string state = folder.file("line.serial");
    StartSession(3, "", state);
    app().main.SNRangeEdit.setText("5");
    app().main.GainEdit.setText("2");
    app().main.SpdBtnDownLoad.click();
    host->pump();
    for (std::size_t box = 0; box < 3; ++box) {
        const auto& config = host->bench.programmer(box).standaloneConfig();
        ASSERT_TRUE(config.has_value()) << box;
        EXPECT_EQ(config->snValue, 0x100u + 10u * box) << box;
        EXPECT_TRUE(config->countLimitOn) << box;
        EXPECT_EQ(config->countLimit, 5u) << box;
    }
    EXPECT_EQ(NextInState(state), 0x100u + 30u);
    EXPECT_EQ(app().settings.snValue, 0x100u + 30u);

    // Ranges that end at 0xFFFFFFFF leave no number for any later chip or download.
    StartSession(2, "", "");
    app().main.SNEdit1.setText("0xFFFFFFF0");
    app().main.SNRangeEdit.setText("8");
    app().main.SpdBtnDownLoad.click();
    host->pump();
    EXPECT_EQ(host->bench.programmer(1).standaloneConfig()->snValue, 0xFFFFFFF8u);
    app().main.SpdBtnDownLoad.click();
    host->pump();
    EXPECT_TRUE(PanelHas("used up"));
    app().main.SpdBtnProg.click();
    host->pump();
    EXPECT_TRUE(Said(0, "used up"));
    EXPECT_EQ(app().channels[0].lastStatus, kStatusSerialNumberError);
}

// A box's own chips after a download that gave each box a range: a passing chip's row names
// the number the box wrote into it (the host's inference, marked so), a failed one none.
// Once a report may have gone unheard (the host took the box back in the middle of a
// chip, which may have taken a number) the box's later chips name none.
TEST_F(StationRecordsTest, boxesOwnChips_nameTheNumbersTheBoxesWrote_untilAReportMayHaveBeenLost) {
    const std::string record = folder.file("line.csv");
    StartSession(2, record, "");
    app().main.SNRangeEdit.setText("8");
    app().main.GainEdit.setText("2");
    for (int box = 0; box < 2; ++box) host->bench.programmer(box).config().logStandaloneChips = true;
    host->bench.programmer(1).config().standaloneFailRate = 0.5;
    app().main.SpdBtnDownLoad.click();
    host->pump();
    host->bench.advance(4 * 2000 + 500);  // four chips on each box

    std::vector<std::vector<std::string>> standalone;
    const auto readRows = [&] {
        standalone.clear();
        for (const std::string& line : Lines(testing::TempDir::read(record)))
            if (auto f = Fields(line); f.size() > 23 && f[3] == "standalone") standalone.push_back(f);
    };
    readRows();
    ASSERT_EQ(standalone.size(), 8u);
    bool someFailed = false;
    for (int box = 0; box < 2; ++box) {
        const auto& chips = host->bench.programmer(box).standaloneChipLog();
        std::size_t k = 0;
        for (const auto& row : standalone) {
            if (row[1] != std::to_string(box + 1)) continue;
            ASSERT_LT(k, chips.size());
            const auto& chip = chips[k++];
            someFailed = someFailed || !chip.serialNumber;
            EXPECT_EQ(row[11], chip.serialNumber ? SerialNumberText(*chip.serialNumber) : "") << box << " " << k;
            EXPECT_EQ(row[23], chip.serialNumber ? "1" : "") << box << " " << k;
        }
        EXPECT_EQ(k, chips.size());
    }
    EXPECT_TRUE(someFailed);

    // The host takes channel 1's box back while a chip is on its way; the chip may have taken a number.
    SimulatedProgrammer& box = host->bench.programmer(0);
    box.config().faults.blockMs = 100;
    for (int ms = 0; ms < 3000 && !app().channels[0].standaloneChipBegun; ms += 10) host->bench.advance(10);
    ASSERT_TRUE(app().channels[0].standaloneChipBegun);
    app().main.SpdBtnBlankChk.click();
    host->pump();
    ASSERT_FALSE(box.standalone());
    host->bench.advance(500);  // the blank check ends
    app().main.StartOfflineProgrm1.click();
    host->pump();
    host->bench.advance(4 * 2000);
    readRows();
    const auto& chips = box.standaloneChipLog();
    ASSERT_GE(chips.size(), 6u);
    int after = 0;
    for (const auto& row : standalone)
        if (row[1] == "1" && ++after > 4) EXPECT_EQ(row[11] + row[23], "") << after;
    EXPECT_GE(after, 6);
}

// A box numbering its chips from the host's number may pass one on the last number there
// is: the host's number cannot move past it, so the line's file says the numbers are used
// up, and no later chip or session takes that number again.
TEST_F(StationRecordsTest, boxsChipOnTheLastNumber_leavesTheNumbersUsedUp) {
    const std::string state = folder.file("line.serial");
    StartSession(1, "", state);
    app().main.SNEdit1.setText("0xFFFFFFFF");
    app().main.SpdBtnDownLoad.click();
    host->pump();
    ASSERT_EQ(host->bench.programmer(0).standaloneConfig()->snValue, 0xFFFFFFFFu);
    host->bench.advance(2500);  // the box programs one chip by itself
    ASSERT_EQ(host->bench.programmer(0).standalonePassed(), 1u);
    EXPECT_EQ(NextInState(state), kLastSerialNumber + 1);
    EXPECT_TRUE(app().hostSerialNumbers().usedUp());

    StartSession(1, "", state);
    app().main.SNEdit1.setText("0xFFFFFFFF");
    app().main.SpdBtnProg.click();
    host->pump();
    EXPECT_TRUE(PanelHas("used up"));
    EXPECT_TRUE(host->bench.programmer(0).chip().flash.blank());
}

// A lone box numbers its chips from the host's number: once a chip took the last one, a
// download would hand it out again.
TEST_F(StationRecordsTest, downloadToOneBoxAfterTheLastNumberWasTaken_startsNothing) {
    StartSession(1, "", "");
    app().main.SNEdit1.setText("0xFFFFFFFF");
    app().main.SpdBtnProg.click();
    host->pump();
    ASSERT_EQ(NumberInChip(0), 0xFFFFFFFFu);
    app().main.SpdBtnDownLoad.click();
    host->pump();
    EXPECT_TRUE(PanelHas("Not started: the serial numbers are used up"));
    EXPECT_FALSE(host->bench.programmer(0).standaloneConfig().has_value());
}

TEST_F(StationRecordsTest, downloadToSeveralBoxesWithoutRanges_orPastTheLastNumber_startsNothing) {
    const struct {
        const char* start;
        const char* range;
        const char* reason;
    } cases[] = {
        {"0x00000100", "0", "from the same start"},
        {"0xFFFFFFF0", "9", "past 0xFFFFFFFF"},  // the second box's range would end at 0x1_00000001
    };
    for (const auto& c : cases) {
        StartSession(2, "", folder.file(std::string("line-") + c.range + ".serial"));
        app().main.SNEdit1.setText(c.start);
        app().main.SNRangeEdit.setText(c.range);
        app().main.SpdBtnDownLoad.click();
        host->pump();
        EXPECT_TRUE(PanelHas(c.reason)) << c.reason;
        EXPECT_FALSE(host->bench.programmer(0).standaloneConfig().has_value()) << c.reason;
    }
}

// A step the host gives up gets no verdict: it is no failed piece and leaves the yield,
// and its row, still NG as the chip did not pass, carries no status and says why.
TEST_F(StationRecordsTest, stepsTheHostGivesUp_areNoFailedPieceAndTheirRowsSayWhy) {
    const struct {
        const char* reason;
        std::function<void(App&)> giveUp;
    } cases[] = {
        {"操作被中止：重新查找设备！", [](App& app) { app.main.BitBtnFindDev.click(); }},
        {"操作被中止：脱机烧写！", [](App& app) { app.main.StartOfflineProgrm1.click(); }},
        {"Operation abandoned: the program is closing.", [](App& app) { app.main.SpdBtnExit.click(); }},
        {"Operation abandoned: the program is closing.", [](App& app) { EXPECT_TRUE(FormClose(app)); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string record = folder.file("given-up-" + std::to_string(++n) + ".csv");
        StartSession(2, record, "");
        host->bench.programmer(1).config().faults.silent = true;  // its chip never answers
        RunAuto();
        ASSERT_TRUE(app().channels[1].busy) << c.reason;
        // The row is written while the channel's port is still open.
        bool portOpenAtRow = false;
        auto writeRow = app().onChipEnded;
        app().onChipEnded = [&](const ChipOutcome& outcome) {
            if (outcome.channel == 1) portOpenAtRow = app().channels[1].port->isOpen();
            writeRow(outcome);
        };
        host->fakes.prompts.answers = {PromptAnswer::Ok};  // leaving anyway
        c.giveUp(app());
        host->pump();

        EXPECT_FALSE(app().channels[1].busy) << c.reason;
        EXPECT_TRUE(Said(1, c.reason));
        EXPECT_TRUE(portOpenAtRow) << c.reason;
        const ShiftCounts counts = CountShift(app());
        EXPECT_EQ(counts.passed, 1u) << c.reason;
        EXPECT_EQ(counts.failed, 0u) << c.reason;
        EXPECT_EQ(counts.abandoned, 1u) << c.reason;
        EXPECT_EQ(counts.yield, "100.0%") << c.reason;
        const auto lines = Lines(testing::TempDir::read(record));
        ASSERT_EQ(lines.size(), 3u) << c.reason;
        const auto f = Fields(lines[2]);
        ASSERT_EQ(f.size(), 24u) << lines[2];
        EXPECT_EQ(f[1], "2") << c.reason;
        EXPECT_EQ(f[3], "auto") << c.reason;  // the command it was started on, not the one that gave it up
        EXPECT_EQ(f[4], "NG") << c.reason;
        EXPECT_EQ(f[5], "") << c.reason;
        EXPECT_EQ(f[6], c.reason);
        EXPECT_EQ(f[11], "") << c.reason;  // no serial number taken
        EXPECT_EQ(f[13], "abandoned") << c.reason;
        app().onChipEnded = writeRow;
    }
}

// Once a whole read-back has filled the image, rows name it in place of the file, the
// read's own row first.
TEST_F(StationRecordsTest, rowsAfterAWholeReadBack_nameTheReadBackAndItsSum) {
    const std::string record = folder.file("line.csv");
    StartSession(1, record, "");
    app().main.ReadChipMemory1.click();
    host->pump();
    RunAuto();
    const auto lines = Lines(testing::TempDir::read(record));
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t row = 1; row < 3; ++row) {
        const auto f = Fields(lines[row]);
        ASSERT_EQ(f.size(), 24u) << lines[row];
        EXPECT_EQ(f[8], "Read back from channel 1 at " + host->fakes.clock.longTime()) << row;
        EXPECT_EQ(f[9], Printf("0x%08X", app().checksums.flashAcc32)) << row;
    }
    EXPECT_EQ(Fields(lines[1])[3], "read-flash");
}

TEST_F(StationRecordsTest, recordFileChosenInTheFileMenu_isKeptInTheLogConfigurationUntilStopped) {
    StartSession(1, "", "");
    const std::string record = folder.file("chosen.csv");
    host->fakes.prompts.fileChoices.push_back(FileChoice{record, 1});
    app().main.ProductionRecord1.click();
    EXPECT_TRUE(records->recording());
    const std::string config = testing::TempDir::read(folder.file("GenLogX.cfg"));
    EXPECT_NE(config.find("\r\nRecordFile=" + record + "\r\n"), std::string::npos) << config;
    EXPECT_EQ(config.rfind("[ConfigLog]\r\n", 0), 0u);

    // The next session reads it back; a file without the keyword reads as before.
    StartSession(1, "", "");
    EXPECT_FALSE(records->recording());
    ReadLogConfiguration(app());
    records->Start();
    EXPECT_EQ(records->recordFile(), record);
    RunAuto();
    EXPECT_EQ(Lines(testing::TempDir::read(record)).size(), 2u);

    app().main.ProductionRecord1.click();  // OK: stop
    EXPECT_FALSE(records->recording());
    EXPECT_EQ(testing::TempDir::read(folder.file("GenLogX.cfg")).find("RecordFile="), std::string::npos);

    // A name GBK cannot carry is used for the session and not stored as something else.
    host->fakes.prompts.fileChoices.push_back(FileChoice{folder.file("line-\xF0\x9F\x98\x80.csv"), 1});
    app().main.ProductionRecord1.click();
    EXPECT_TRUE(records->recording());
    EXPECT_TRUE(PanelHas("cannot be kept in GenLogX.cfg"));
    EXPECT_EQ(testing::TempDir::read(folder.file("GenLogX.cfg")).find("RecordFile="), std::string::npos);
}

// The operator and lot the dialog is closed with: seen, what it showed at opening.
std::function<void(Form&)> Answer(const std::string& operatorName, const std::string& lot, OperatorAndLot* seen = nullptr,
                                  bool ok = true) {
    return [=](Form& form) {
        auto& dialog = static_cast<TOperatorLotForm&>(form);
        if (seen) *seen = {dialog.EditOperator.text(), dialog.EditLot.text()};
        dialog.EditOperator.setText(operatorName);
        dialog.EditLot.setText(lot);
        (ok ? dialog.BitBtnOK : dialog.BitBtnCancel).click();
    };
}

// With a record to write, a start asks who works the shift and on which lot, filled with
// what the last start left; every row names them with the station, the box and the run.
TEST_F(StationRecordsTest, theOperatorAndLotAskedAtStartAreInEveryRowAndKeptForTheNextStart) {
    const std::string record = folder.file("line.csv");
    OperatorAndLot seen{"x", "x"};
    dialogsAtStart.push_back(Answer("Ann Li", "WO-1", &seen));
    StartSession(1, record, "");
    EXPECT_EQ(seen, (OperatorAndLot{"", ""}));  // nothing kept yet
    RunAuto();
    auto f = Fields(Lines(testing::TempDir::read(record)).at(1));
    ASSERT_EQ(f.size(), 24u);
    EXPECT_EQ(f[16], HostName());
    EXPECT_EQ(f[17], f[2]);  // a simulated box has no adapter: its port names it
    EXPECT_EQ(f[18].rfind("Tavrel200KCP", 0), 0u) << f[18];
    EXPECT_EQ(f[20], "Ann Li");
    EXPECT_EQ(f[21], "WO-1");
    EXPECT_EQ(f[22], "");
    EXPECT_EQ(f[23], "");
    const std::string firstRun = f[15];
    EXPECT_EQ(app().main.StatusBarX.panels()[3].text, "Station " + HostName() + "  Operator Ann Li  Lot WO-1");
    EXPECT_NE(testing::TempDir::read(folder.file("GenLogX.cfg")).find("\r\nOperator=Ann Li\r\nLot=WO-1\r\n"),
              std::string::npos);

    // The next start shows them; OK as they are keeps them, in a run of its own.
    StartSession(1, "", "");
    ReadLogConfiguration(app());
    records.reset();
    records = std::make_unique<StationRecords>(app(), StationRecordFiles{record, ""});
    host->fakes.dialogs.scripts.push_back(Answer("Ann Li", "WO-1", &seen));
    records->Start();
    EXPECT_EQ(seen, (OperatorAndLot{"Ann Li", "WO-1"}));
    EXPECT_EQ(records->origin().operatorName, "Ann Li");
    const std::string secondRun = records->origin().runId;
    EXPECT_NE(secondRun, firstRun);

    // A change in the shift: a new run from the next chip on.
    host->fakes.dialogs.scripts.push_back(Answer("Bo", "WO-2"));
    app().main.OperatorAndLot1.click();
    EXPECT_NE(records->origin().runId, secondRun);
    RunAuto();
    f = Fields(Lines(testing::TempDir::read(record)).back());
    EXPECT_EQ(f[15], records->origin().runId);
    EXPECT_EQ(f[20], "Bo");
    EXPECT_EQ(f[21], "WO-2");

    // A line break cannot slip a keyword into GenLogX.cfg: refused, the dialog stays open.
    const std::string runBefore = records->origin().runId;
    host->fakes.dialogs.scripts.push_back(Answer("Bo\r\nRecordFile=/tmp/elsewhere.csv", "WO-2"));
    host->fakes.prompts.shown.clear();
    app().main.OperatorAndLot1.click();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].text.find("control character"), std::string::npos) << boxes()[0].text;
    EXPECT_EQ(records->origin().operatorName, "Bo");
    EXPECT_EQ(records->origin().runId, runBefore);
    EXPECT_EQ(testing::TempDir::read(folder.file("GenLogX.cfg")).find("elsewhere"), std::string::npos);
}

// The command line names the session's station, operator and lot: nothing is asked, and
// GenLogX.cfg keeps what the operator last entered; its Station= names the station without it.
TEST_F(StationRecordsTest, stationOperatorAndLotNamedOnTheCommandLineAreNotAskedFor) {
    const std::string record = folder.file("line.csv");
    folder.write("GenLogX.cfg", "[ConfigLog]\r\nEnLog\r\nSystem\r\nStation=ST-9\r\n"
                                                        "Operator=Ann\r\nLot=WO-1\r\n[EndCfg]\r\n");
    rowOrigin = {std::nullopt, "Cy", "WO-3"};
    StartSession(1, "", "");
    ReadLogConfiguration(app());
    records.reset();
    records = std::make_unique<StationRecords>(app(), StationRecordFiles{record, ""}, rowOrigin);
    records->Start();
    const auto& shown = host->fakes.dialogs.shown;
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "TOperatorLotForm"), 0);
    EXPECT_EQ(records->origin().station, "ST-9");
    RunAuto();
    const auto f = Fields(Lines(testing::TempDir::read(record)).at(1));
    EXPECT_EQ(f[16], "ST-9");
    EXPECT_EQ(f[20], "Cy");
    EXPECT_EQ(f[21], "WO-3");

    rowOrigin = {"L3-S2", std::nullopt, "WO-3"};  // the operator not named: asked, filled with the kept one
    records.reset();
    records = std::make_unique<StationRecords>(app(), StationRecordFiles{record, ""}, rowOrigin);
    OperatorAndLot seen;
    host->fakes.dialogs.scripts.push_back(Answer("Di", "WO-3", &seen));
    records->Start();
    EXPECT_EQ(seen, (OperatorAndLot{"Ann", "WO-3"}));
    EXPECT_EQ(records->origin().station, "L3-S2");
    EXPECT_EQ(records->origin().operatorName, "Di");
    const std::string config = testing::TempDir::read(folder.file("GenLogX.cfg"));
    EXPECT_NE(config.find("\r\nStation=ST-9\r\nOperator=Di\r\nLot=WO-3\r\n"), std::string::npos) << config;
}

// The chips' database: Database= in GenLogX.cfg is read and kept as RecordFile= is, --db
// takes its place for a session, and each chip's row goes into it beside the CSV record.
TEST_F(StationRecordsTest, chipDatabaseOfTheLogConfigurationOrTheCommandLine_takesEachRow) {
    const auto rowsIn = [](const std::string& path) {
        SqliteConnection db;
        std::string error;
        EXPECT_TRUE(db.Open(path, error)) << error;
        SqliteStatement count(db, "SELECT count(*) FROM chips WHERE result = 'OK' AND serial_number >= 256");
        return count.Step() == SQLITE_ROW ? count.Integer(0) : -1;
    };
    const std::string configured = folder.file("configured.sqlite"), named = folder.file("named.db");
    StartSession(2, folder.file("line.csv"), "");
    std::ofstream(folder.file("GenLogX.cfg"), std::ios::binary)
        << "[ConfigLog]\r\nEnLog\r\nSystem\r\nDatabase=sqlite:" + configured + "\r\n[EndCfg]\r\n";
    ReadLogConfiguration(app());
    records->Start();
    ASSERT_TRUE(records->storing());
    EXPECT_EQ(records->databaseFile(), configured);
    RunAuto();
    EXPECT_EQ(rowsIn(configured), 2);
    EXPECT_EQ(Lines(testing::TempDir::read(folder.file("line.csv"))).size(), 3u);
    // Written back with the other settings.
    WriteLogConfiguration(app());
    EXPECT_NE(testing::TempDir::read(folder.file("GenLogX.cfg")).find("\r\nDatabase=sqlite:" + configured + "\r\n"),
              std::string::npos);

    records.reset();  // its hooks go before the next one sets its own
    records = std::make_unique<StationRecords>(app(), StationRecordFiles{"", "", named});
    records->Start();
    EXPECT_EQ(records->databaseFile(), named);
    RunAuto();
    EXPECT_EQ(rowsIn(named), 2);
    EXPECT_EQ(rowsIn(configured), 2);

    // None: rows go nowhere else, and nothing is told as a fault.
    records.reset();  // its hooks go before the next one sets its own
    records = std::make_unique<StationRecords>(app(), StationRecordFiles{"", "", "none"});
    records->Start();
    EXPECT_FALSE(records->storing());
    RunAuto();
    EXPECT_EQ(rowsIn(named), 2);
    EXPECT_TRUE(boxes().empty());

    // One that cannot be opened is told; the chips still run.
    records.reset();  // its hooks go before the next one sets its own
    records = std::make_unique<StationRecords>(app(), StationRecordFiles{"", "", folder.file("no/such/x.db")});
    records->Start();
    EXPECT_FALSE(records->storing());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].text.find("Chip database: "), std::string::npos) << boxes()[0].text;
    EXPECT_TRUE(PanelHas("Rows go to the production record only."));
}

}  // namespace
}  // namespace tavrel::sim
