// The desktop's serial numbers from a pool over simulated programmers: --serial-pool (or
// SerialPool= in GenLogX.cfg, kept as the other settings are) takes each chip's number
// from the station's block, spent in the file before the chip has it, continued by the
// next session and never given twice.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "records/row_origin.h"
#include "records/serial_pool.h"
#include "records/sqlite_connection.h"
#include "records/station_database.h"
#include "shell/log_files.h"
#include "station_session.h"

namespace tavrel::sim {
namespace {

class StationPoolTest : public StationSession {
protected:
    void RunAuto() {
        app().main.AutoSpdBtn.click();
        host->pump();
    }
    std::vector<PoolLease> Blocks() {
        SqliteConnection db;
        std::string error;
        EXPECT_TRUE(db.Open(database, error)) << error;
        return StationLeases(db, "", "line4", HostName(), false);
    }
    std::string database = folder.file("station.sqlite");
};

TEST_F(StationPoolTest, eachChipTakesTheBlocksNextNumberAndTheNextSessionGoesOn) {
    StartSession(2, "", "");
    records.reset();  // one set of records on the window at a time
    records = std::make_unique<StationRecords>(app(), StationRecordFiles{.database = "sqlite:" + database,
                                                                         .serialPool = "line4"});
    records->Start();
    std::set<std::uint32_t> numbers;
    RunAuto();
    for (int box = 0; box < 2; ++box) numbers.insert(NumberInChip(box));
    EXPECT_EQ(numbers, (std::set<std::uint32_t>{0x100, 0x101}));
    // A number typed into the edit does not take the line back.
    app().main.SNEdit1.setText("0x00000100");
    RunAuto();
    for (int box = 0; box < 2; ++box) numbers.insert(NumberInChip(box));
    EXPECT_EQ(numbers.size(), 4u);

    // The next session, from the setting this time.
    std::ofstream(folder.file("GenLogX.cfg"), std::ios::binary)
        << "[ConfigLog]\r\nEnLog\r\nSystem\r\nDatabase=sqlite:" + database + "\r\nSerialPool=line4\r\n[EndCfg]\r\n";
    ReadLogConfiguration(app());
    EXPECT_EQ(app().state.serialPoolSetting, "line4");
    WriteLogConfiguration(app());
    EXPECT_NE(testing::TempDir::read(folder.file("GenLogX.cfg")).find("\r\nSerialPool=line4\r\n"), std::string::npos);
    records.reset();
    records = std::make_unique<StationRecords>(app(), StationRecordFiles{});
    records->Start();
    RunAuto();
    for (int box = 0; box < 2; ++box) numbers.insert(NumberInChip(box));
    EXPECT_EQ(numbers, (std::set<std::uint32_t>{0x100, 0x101, 0x102, 0x103, 0x104, 0x105}));
    const std::vector<PoolLease> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].next, 0x106u);
}

// Boxes numbering chips by themselves would count on past the block: the off-line start,
// and a download without a range for each box, are refused with why, and no box is told.
TEST_F(StationPoolTest, workTheBoxesNumberByThemselvesIsRefusedUnlessEachHasItsRange) {
    StartSession(2, "", "");
    records.reset();
    records = std::make_unique<StationRecords>(app(), StationRecordFiles{.database = "sqlite:" + database,
                                                                         .serialPool = "line4"});
    records->Start();
    auto& shown = host->fakes.prompts.shown;
    for (MenuItem* command : {&app().main.StartOfflineProgrm1, &app().main.Download1}) {
        shown.clear();
        command->click();
        host->pump();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].text.find("number chips by themselves"), std::string::npos) << shown[0].text;
    }
    for (const std::string_view line : app().panel.lines())
        EXPECT_EQ(line.find("Off-Line Programming"), std::string_view::npos) << line;
    for (const PoolLease& block : Blocks()) EXPECT_EQ(block.next, block.first);  // nothing spent
}

// A pool name in another case would start the numbers again at the project's start: the
// command is refused in a box naming the pool that is there, and no chip is touched.
TEST_F(StationPoolTest, aPoolNameInAnotherCaseIsRefusedInABoxNamingThePoolThere) {
    {
        StationDatabase file;
        std::string error;
        ASSERT_TRUE(file.Open(database, error)) << error;
        LeaseFailure failure;
        ASSERT_TRUE(LeaseBlock(file.connection(), nullptr, {}, PoolRequest{"line4", "other", "FG8190Sxx", 0x100, 1, 8},
                               failure))
            << failure.why;
    }
    StartSession(2, "", "");
    records.reset();
    records = std::make_unique<StationRecords>(app(), StationRecordFiles{.database = "sqlite:" + database,
                                                                         .serialPool = "LINE4"});
    records->Start();
    auto& shown = host->fakes.prompts.shown;
    shown.clear();
    RunAuto();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("pool \"line4\" (part FG8190Sxx, next number 0x00000108)"), std::string::npos)
        << shown[0].text;
    EXPECT_TRUE(host->bench.programmer(0).chip().flash.blank());
}

}  // namespace
}  // namespace tavrel::sim
