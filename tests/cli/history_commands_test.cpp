// trace and report as a quality engineer reads them, on a small line's rows in a station
// file: one plain line per row whatever its texts hold, the report's aligned table, CSV and
// JSON objects.

#include <gtest/gtest.h>

#include <sstream>

#include "chip_history_rows.h"
#include "cli_run.h"
#include "records/station_database.h"
#include "temp_dir.h"

namespace tavrel::cli {
namespace {

// Fills a station database in a temporary folder with a fixed set of rows, then runs trace and
// report on it and compares the printed text exactly. Each test gets its own fixture and so its
// own database. The expected figures follow from the rows of testing::LineHistory(), eight chips
// in all, so changing those rows means working these texts out again.
class HistoryCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // The database object is local, so it is destroyed before the test body opens the same
        // file through the command line. If an ASSERT here fails, GoogleTest does not run the
        // body.
        StationDatabase station;
        ASSERT_TRUE(station.Open(path, error)) << error;
        for (const ChipResult& row : testing::LineHistory()) ASSERT_TRUE(station.Append(row, {}, error)) << error;
    }
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    tavrel::testing::TempDir folder;
    // Must stay below folder: members are initialised in the order they are declared, and this one
    // calls folder.
    std::string path = folder.file("station.sqlite");
};

TEST_F(HistoryCommandsTest, TracePrintsOneLinePerRowUnderItsHeader) {
    const CliRun run = Cli("trace", {"--db", path, "0x101"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    // The header and a single row: the serial number selects one chip, and a message holding a
    // line break would show up here as an extra line.
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0],
              "time\tstation\tbox\tchannel\toperation\tresult\toutcome\tstatus\tmessage\tserial_number\tchip_uid\t"
              "project\tlot\toperator");
    // The stored message's tab stays inside its field; an empty UID shows as "-".
    EXPECT_EQ(lines[1],
              "2026-12-15T08:00:00+01:00\tS1\tboxA\t1\tauto\tNG\tfailed\t71\tfailed with a tab\t0x00000101\t-\t"
              "/srv/line.qdx\tWO-4711\tAnn Li");
}

TEST_F(HistoryCommandsTest, ReportPrintsAnAlignedTableCsvOrJson) {
    const CliRun table = Cli("report", {"--db", path, "--by", "station", "--by", "box"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // Groups follow the order of the --by options. Failures with equal counts are listed by rising
    // status, and the list stops at three, so boxB shows three of its four.
    EXPECT_EQ(table.out,
              "station  box   chips  passed  failed  yield%  top failures (status:count)\n"
              "L3'S2    boxC      2       1       1    50.0  5:1\n"
              "S1       boxA      2       1       1    50.0  71:1\n"
              "S1       boxB      4       0       4     0.0  11:1, 12:1, 71:1\n");

    // The earliest row is from 2026-12-14, so nothing is left to count. The total line is printed
    // all the same, with "-" for a yield that would divide by zero.
    const CliRun total = Cli("report", {"--db", path, "--until", "2026-12-13"});
    ASSERT_EQ(total.exitCode, 0) << total.err;
    EXPECT_EQ(total.out,
              "total  chips  passed  failed  yield%  top failures (status:count)\n"
              "all        0       0       0       -\n");

    const CliRun csv = Cli("report", {"--db", path, "--by", "day", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    // One of seven passed, 14.3 percent. Status 71 leads with two, then 5 and 11 with one each,
    // and 12 finds no place. A day without failures keeps its six empty fields.
    EXPECT_EQ(csv.out,
              "day,chips,passed,failed,yield_percent,top1_status,top1_count,top2_status,top2_count,top3_status,"
              "top3_count\r\n"
              "2026-12-14,1,1,0,100.0,,,,,,\r\n"
              "2026-12-15,7,1,6,14.3,71,2,5,1,11,1\r\n");

    const CliRun json = Cli("report", {"--db", path, "--by", "part", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // One object per group and line, with keys in alphabetical order. One in six is rounded to
    // 16.7, while an even half prints as 50, without the table's decimal.
    EXPECT_EQ(json.out,
              "{\"chips\":6,\"failed\":5,\"part\":\"P\",\"passed\":1,\"topFailures\":[{\"count\":2,\"status\":71},"
              "{\"count\":1,\"status\":11},{\"count\":1,\"status\":12}],\"yieldPercent\":16.7}\n"
              "{\"chips\":2,\"failed\":1,\"part\":\"Q\",\"passed\":1,\"topFailures\":[{\"count\":1,\"status\":5}],"
              "\"yieldPercent\":50}\n");
}

}  // namespace
}  // namespace tavrel::cli
