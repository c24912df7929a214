// The desktop's production record over simulated programmers: the command line's rows,
// serial numbers that continue across sessions, and faults told to the operator.

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "chips/catalogue.h"
#include "shell/chip_selection.h"
#include "file_faults.h"
#include "host_on_bench.h"
#include "station_session.h"
#include "engine/port_discovery.h"
#include "engine/channel_display.h"
#include "records/station_records.h"
#include "shell/log_files.h"
#include "shell/startup.h"
#include "text/text_format.h"
#include "temp_dir.h"

namespace tavrel::sim {
namespace {

// The command line's header row, as its record tests read it.
constexpr const char* kCliHeader =
    "time,channel,port,operation,result,status,message,part,file,file_checksum,chip_crc_acc,serial_number,elapsed_s";

class StationRecordsTest : public StationSession {
protected:
    std::vector<testing::PromptRecord>& boxes() { return host->fakes.prompts.shown; }
    void RunAuto() {
        app().main.AutoSpdBtn.click();
        host->pump();
    }
};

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
        ASSERT_EQ(f.size(), 13u) << lines[static_cast<std::size_t>(row)];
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
        // The number on the channel's own line is the one in its row.
        EXPECT_TRUE(Said(ch, "S/N " + f[11])) << f[11];
        serials.insert(f[11]);
    }
    EXPECT_EQ(serials, (std::set<std::string>{"0x00000100", "0x00000101"}));
    EXPECT_EQ(testing::TempDir::read(folder.file("line.serial")), "0x00000102\n");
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
    EXPECT_EQ(testing::TempDir::read(state), "0x00000103\n");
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
    EXPECT_EQ(testing::TempDir::read(state), "0x00000101\n");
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

TEST_F(StationRecordsTest, nextSerialNumberThatCannotBeStored_isToldAndNeverHandedOutTwice) {
    const std::string state = folder.file("line.serial");
    StartSession(1, "", state);
    RunAuto();  // 0x100; the file now holds 0x101
    app().main.AutoSpdBtn.click();
    {
        testing::FileSizeLimit full(4);  // the disk fills while the chip is programmed
        host->pump();
    }
    EXPECT_TRUE(Said(0, "S/N 0x00000101"));
    EXPECT_TRUE(Said(0, "the next serial number (0x00000102) cannot be written"));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(testing::TempDir::read(state), "0x00000101\n");

    // A command that cannot bring the file up to date does not start.
    {
        testing::FileSizeLimit full(4);
        RunAuto();
    }
    EXPECT_FALSE(Said(0, "S/N 0x00000102"));
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_NE(boxes()[1].text.find("The command was not started"), std::string::npos) << boxes()[1].text;

    // Once it can, the file catches up before the next chip, which takes the next number.
    RunAuto();
    EXPECT_TRUE(Said(0, "S/N 0x00000102"));
    EXPECT_EQ(testing::TempDir::read(state), "0x00000103\n");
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
        auto writeRow = app().onStepEnded;
        app().onStepEnded = [&](int ch) {
            if (ch == 1) portOpenAtRow = app().channels[1].port->isOpen();
            writeRow(ch);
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
        ASSERT_EQ(f.size(), 13u) << lines[2];
        EXPECT_EQ(f[1], "2") << c.reason;
        EXPECT_EQ(f[3], "auto") << c.reason;  // the command it was started on, not the one that gave it up
        EXPECT_EQ(f[4], "NG") << c.reason;
        EXPECT_EQ(f[5], "") << c.reason;
        EXPECT_EQ(f[6], c.reason);
        EXPECT_EQ(f[11], "") << c.reason;  // no serial number taken
        app().onStepEnded = writeRow;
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
        ASSERT_EQ(f.size(), 13u) << lines[row];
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

}  // namespace
}  // namespace tavrel::sim
