// The same rows on the station's file and, sent by the station's forwarder, on the line's
// server (a real PostgreSQL the suite starts): the same reports and the same traces from
// both engines.

#include <gtest/gtest.h>

#include "chip_history_rows.h"
#include "line_server_env.h"
#include "records/chip_trace.h"
#include "records/database_target.h"
#include "records/line_forwarder.h"
#include "records/pg_connection.h"
#include "records/row_ids.h"
#include "records/station_database.h"
#include "records/yield_report.h"
#include "temp_dir.h"

namespace tavrel {
namespace {

// Builds one set of rows in two places, a station's SQLite file and a new PostgreSQL database that
// the forwarder fills, and puts the same questions to both. The rows are appended and the station
// closed before the forwarder runs to its end, and only then are the two reading connections
// opened. A ChipsSource names the engine by which of its two pointers is set, so one query can go
// to either side and the answers be compared. The second test asks for two servers that cannot be
// read and checks what is said.
class YieldReportServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dir = testing::LineServerDir();
        // A skip here leaves the database name empty, which tells TearDown, run after a skip too,
        // that there is nothing to drop.
        if (dir.empty()) GTEST_SKIP() << testing::kNoLineServer;
        // A database of its own: a report reads the whole chips table, other tests' rows too.
        database = "report_" + NewUuid().substr(0, 8);
        PgConnection admin;
        std::string error;
        ASSERT_TRUE(admin.Connect(testing::LineServerUri(dir), error)) << error;
        ASSERT_TRUE(admin.Execute("CREATE DATABASE " + database, error)) << error;
        // For libpq a host that is a path is the directory of the server's Unix socket; as a query
        // parameter its slashes need no escaping.
        uri = "postgresql:///" + database + "?host=" + dir + "&user=tavrel";

        StationDatabase station;
        ASSERT_TRUE(station.Open(path, error)) << error;
        // The key comes from the same URI the forwarder gets below.
        for (const ChipResult& row : testing::LineHistory()) ASSERT_TRUE(station.Append(row, LineDatabaseKey(uri), error)) << error;
        station.Close();
        LineForwarder forwarder(path, uri, [](const LineNotice&) {});
        forwarder.Start();
        forwarder.Finish();
        forwarder.Join();
        // A row left behind would later look like a difference between the engines, so the count
        // is settled first, after Join.
        ASSERT_EQ(forwarder.sent(), static_cast<std::int64_t>(testing::LineHistory().size()));

        ASSERT_TRUE(OpenStationFileToRead(file, path, error)) << error;
        ASSERT_TRUE(ConnectServerToRead(server, uri, error)) << error;
    }
    void TearDown() override {
        if (database.empty()) return;
        // PostgreSQL will not drop a database that still has a session in it, so the reader closes
        // first and the drop goes through another connection.
        server.Close();
        PgConnection admin;
        std::string error;
        if (admin.Connect(testing::LineServerUri(testing::LineServerDir()), error))
            admin.Execute("DROP DATABASE IF EXISTS " + database, error);
    }

    // The folder is declared before the path built from it, and is destroyed after the
    // connections.
    testing::TempDir folder;
    std::string path = folder.file("station.sqlite");
    std::string database, uri;
    SqliteConnection file;
    PgConnection server;
};

TEST_F(YieldReportServerTest, BothEnginesGiveTheSameReportsAndTraces) {
    std::string error;
    const auto bound = [&error](const char* text) { return ReadTimeBound(text, error); };
    // Keys, start, end. In the last query 08:00 at +01:00 is 07:00Z, so it spans two hours up to
    // 09:00Z.
    const ReportQuery queries[] = {
        {},
        {{ReportKey::Station, ReportKey::Box}, std::nullopt, std::nullopt},
        {{ReportKey::Day}, std::nullopt, std::nullopt},
        {{ReportKey::Part, ReportKey::Day}, bound("2026-12-15"), bound("2026-12-16T07:30:00Z")},
        {{ReportKey::Station}, bound("2026-12-15T08:00:00+01:00"), bound("2026-12-15T09:00Z")},
    };
    for (const ReportQuery& query : queries) {
        const auto onFile = YieldReport(ChipsSource{&file, nullptr}, query, error);
        ASSERT_TRUE(onFile) << error;
        const auto onServer = YieldReport(ChipsSource{nullptr, &server}, query, error);
        ASSERT_TRUE(onServer) << error;
        // Two empty reports would be equal and prove nothing.
        EXPECT_FALSE(onFile->empty());
        EXPECT_EQ(testing::ReportText(*onServer), testing::ReportText(*onFile));
    }
    for (const ChipKey& key : {ChipKey{testing::kTracedSerial, {}}, ChipKey{std::nullopt, testing::kTracedUid}}) {
        const auto onFile = TraceChip(ChipsSource{&file, nullptr}, key, error);
        const auto onServer = TraceChip(ChipsSource{nullptr, &server}, key, error);
        ASSERT_TRUE(onFile && onServer) << error;
        // Fatal, because the loop indexes both traces by the file's size.
        ASSERT_EQ(onServer->size(), onFile->size());
        for (std::size_t i = 0; i < onFile->size(); ++i) {
            const ChipResult &a = (*onFile)[i], &b = (*onServer)[i];
            EXPECT_EQ(b.rowId, a.rowId);
            EXPECT_EQ(b.time, a.time);
            EXPECT_EQ(b.serialNumber, a.serialNumber);
            EXPECT_EQ(b.chipUid, a.chipUid);
            EXPECT_EQ(b.status, a.status);
            EXPECT_EQ(b.serialInferred, a.serialInferred);
            EXPECT_DOUBLE_EQ(b.elapsedSeconds, a.elapsedSeconds);
        }
    }
}

TEST_F(YieldReportServerTest, AServerWithoutChipsOrUnreachableIsSaid) {
    PgConnection other;
    std::string error;
    const std::string dir = testing::LineServerDir();
    const std::string empty = database + "_empty";
    PgConnection admin;
    ASSERT_TRUE(admin.Connect(testing::LineServerUri(dir), error)) << error;
    ASSERT_TRUE(admin.Execute("CREATE DATABASE " + empty, error)) << error;
    EXPECT_FALSE(ConnectServerToRead(other, "postgresql:///" + empty + "?host=" + dir + "&user=tavrel", error));
    EXPECT_NE(error.find("holds no chips"), std::string::npos) << error;
    admin.Execute("DROP DATABASE " + empty, error);
    EXPECT_FALSE(ConnectServerToRead(other, "postgresql:///postgres?host=" + folder.file("nothing") + "&user=tavrel", error));
    // With a start position of 0, rfind gives 0 only if the text begins with these words.
    EXPECT_EQ(error.rfind("Line database unreachable: ", 0), 0u) << error;
}

}  // namespace
}  // namespace tavrel
