// A chip's history from the station's file: the chip named by serial number (decimal or hex)
// or UID (either case), its rows oldest first by UTC time and then row id, found through the
// table's indexes; a file that is not there is not made by reading it, and one of a newer
// schema is refused.

#include <gtest/gtest.h>

#include <filesystem>

#include "chip_history_rows.h"
#include "records/chip_trace.h"
#include "records/database_schema.h"
#include "records/station_database.h"
#include "temp_dir.h"

namespace tavrel {
namespace {

TEST(ChipKeys, SerialNumbersAndUidsAreReadAsTheRowsPrintThem) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> serial;
        const char* uid;  // nullptr: no key at all
    };
    const Case cases[] = {
        {"0x00000101", 0x101, ""},
        {"257", 0x101, ""},
        {"0XFFFFFFFF", 0xFFFFFFFF, ""},
        {"0", 0, ""},
        {"0123456789abcdef01234567", std::nullopt, "0123456789ABCDEF01234567"},
        {"012345678901234567890123", std::nullopt, "012345678901234567890123"},  // all digits: still a UID
        {"0x100000000", std::nullopt, nullptr},                                 // past 32 bits
        {"-1", std::nullopt, nullptr},
        {"0123456789ABCDEF0123456", std::nullopt, nullptr},                     // 23 digits
        {"0123456789ABCDEF0123456G", std::nullopt, nullptr},
        {"1' OR '1'='1", std::nullopt, nullptr},
        {"", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto key = ReadChipKey(c.text, error);
        if (!c.uid) {
            EXPECT_FALSE(key) << c.text;
            EXPECT_NE(error.find("names no chip"), std::string::npos) << c.text;
            continue;
        }
        ASSERT_TRUE(key) << c.text << ": " << error;
        EXPECT_EQ(key->serialNumber, c.serial) << c.text;
        EXPECT_EQ(key->chipUid, c.uid) << c.text;
    }
}

class ChipTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        StationDatabase station;
        ASSERT_TRUE(station.Open(path, error)) << error;
        for (const ChipResult& row : testing::LineHistory()) ASSERT_TRUE(station.Append(row, {}, error)) << error;
        station.Close();
        ASSERT_TRUE(OpenStationFileToRead(file, path, error)) << error;
    }
    std::vector<std::string> TracedIds(const std::string& chip) {
        std::string error;
        const auto key = ReadChipKey(chip, error);
        EXPECT_TRUE(key) << error;
        const auto rows = TraceChip(ChipsSource{&file, nullptr}, *key, error);
        EXPECT_TRUE(rows) << error;
        std::vector<std::string> ids;
        for (const ChipResult& row : rows.value_or(std::vector<ChipResult>{})) ids.push_back(row.rowId.substr(0, 8));
        return ids;
    }

    testing::TempDir folder;
    std::string path = folder.file("station.sqlite");
    SqliteConnection file;
};

TEST_F(ChipTraceTest, RowsComeOldestFirstByUtcTimeThenRowIdNotByLocalText) {
    // 0x100: auto (12-14 21:00Z), verify (12-15 06:20Z), program (06:30Z); by local text the
    // program's 06:30+00:00 would come before the verify's 07:20+01:00.
    const std::vector<std::string> bySerial = {"00000001", "0000000a", "00000009"};
    EXPECT_EQ(TracedIds("0x00000100"), bySerial);
    EXPECT_EQ(TracedIds("256"), bySerial);
    // The UID's two rows share an instant: the row ids decide, not the local texts.
    const std::vector<std::string> byUid = {"00000001", "ffffffff"};
    EXPECT_EQ(TracedIds("0123456789abcdef01234567"), byUid);
    EXPECT_TRUE(TracedIds("0x00000999").empty());
}

TEST_F(ChipTraceTest, ARowComesBackWithEveryFieldItWasWrittenWith) {
    std::string error;
    const auto rows = TraceChip(ChipsSource{&file, nullptr}, ChipKey{0x101, {}}, error);
    ASSERT_TRUE(rows && rows->size() == 1) << error;
    const ChipResult& row = rows->front();
    const ChipResult written = testing::LineHistory()[1];
    EXPECT_EQ(row.rowId, written.rowId);
    EXPECT_EQ(row.runId, written.runId);
    EXPECT_EQ(row.time, written.time);
    EXPECT_EQ(row.station, written.station);
    EXPECT_EQ(row.box, written.box);
    EXPECT_EQ(row.boxIdentity, written.boxIdentity);
    EXPECT_EQ(row.channel, written.channel);
    EXPECT_EQ(row.operation, "auto");
    EXPECT_FALSE(row.ok);
    EXPECT_EQ(row.outcome, "failed");
    EXPECT_EQ(row.status, 71);
    EXPECT_EQ(row.message, written.message);
    EXPECT_EQ(row.project, written.project);
    EXPECT_EQ(row.serialNumber, 0x101u);
    EXPECT_EQ(row.operatorName, "Ann Li");
    EXPECT_EQ(row.lot, "WO-4711");
    EXPECT_DOUBLE_EQ(row.elapsedSeconds, 1.25);
}

TEST_F(ChipTraceTest, TheSearchGoesThroughTheSerialAndUidIndexes) {
    const ChipsSource source{&file, nullptr};
    for (const auto& [key, index] : {std::pair{ChipKey{0x100, {}}, "chips_serial_number"},
                                     std::pair{ChipKey{std::nullopt, testing::kTracedUid}, "chips_chip_uid"}}) {
        SqliteStatement plan(file, ("EXPLAIN QUERY PLAN " + TraceStatement(source, key)).c_str());
        ASSERT_TRUE(plan.prepared()) << file.lastError();
        plan.Bind(1, key.serialNumber ? std::to_string(*key.serialNumber) : key.chipUid);
        std::string said;
        while (plan.Step() == SQLITE_ROW) said += plan.Text(3).value_or("") + "\n";
        EXPECT_NE(said.find(std::string("USING INDEX ") + index), std::string::npos) << said;
    }
}

TEST(ChipsToRead, AFileThatIsNotThereIsNotMadeAndANewerOneIsRefused) {
    testing::TempDir folder;
    SqliteConnection file;
    std::string error;
    EXPECT_FALSE(OpenStationFileToRead(file, folder.file("none.sqlite"), error));
    EXPECT_NE(error.find("is not there"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(folder.file("none.sqlite")));

    // An empty database file: no station wrote to it.
    {
        SqliteConnection made;
        ASSERT_TRUE(made.Open(folder.file("empty.sqlite"), error)) << error;
    }
    EXPECT_FALSE(OpenStationFileToRead(file, folder.file("empty.sqlite"), error));
    EXPECT_NE(error.find("holds no chips"), std::string::npos) << error;

    {
        StationDatabase station;
        ASSERT_TRUE(station.Open(folder.file("newer.sqlite"), error)) << error;
        ASSERT_TRUE(station.connection().Execute("UPDATE schema_version SET version = 999", error)) << error;
    }
    EXPECT_FALSE(OpenStationFileToRead(file, folder.file("newer.sqlite"), error));
    EXPECT_NE(error.find("version 999"), std::string::npos) << error;
}

}  // namespace
}  // namespace tavrel
