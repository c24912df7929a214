// The line's server on a real PostgreSQL the suite starts (tests/support/line_server.sh):
// rows reach it once, wait while it is down and go when it is back, and an outbox sent
// twice (a crash between the server's commit and the station's delete) stores each once.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "records/database_schema.h"
#include "records/database_target.h"
#include "records/line_forwarder.h"
#include "records/pg_connection.h"
#include "records/production_record.h"
#include "records/row_ids.h"
#include "records/station_database.h"
#include "line_server_env.h"
#include "temp_dir.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;

// Notices as the worker gives them, for the test thread to wait on.
class Notices {
public:
    LineForwarder::Notify sink() {
        return [this](const LineNotice& notice) {
            const std::lock_guard lock(mutex_);
            seen_.push_back(notice);
            changed_.notify_all();
        };
    }
    std::optional<LineNotice> WaitFor(LineNotice::Kind kind, std::chrono::milliseconds within = 20s) {
        std::unique_lock lock(mutex_);
        std::optional<LineNotice> found;
        changed_.wait_for(lock, within, [&] {
            for (const LineNotice& notice : seen_)
                if (notice.kind == kind) found = notice;
            return found.has_value();
        });
        return found;
    }
    std::vector<LineNotice> all() {
        const std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<LineNotice> seen_;
};

class LineServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        serverDir = testing::LineServerDir();
        if (serverDir.empty()) GTEST_SKIP() << testing::kNoLineServer;
        uri = testing::LineServerUri(serverDir);
        runId = NewUuid();
        std::string error;
        ASSERT_TRUE(station.Open(stationPath, error)) << error;
    }

    ChipResult Row(int channel) const {
        ChipResult row;
        row.rowId = NewUuid();
        row.runId = runId;
        row.time = LocalIsoTime();
        row.channel = channel;
        row.operation = "auto";
        row.ok = true;
        row.status = 0;
        row.outcome = "passed";
        row.serialNumber = 0x100 + channel;
        row.message = "芯片编程成功";
        return row;
    }
    void Append(int rows) {
        std::string error;
        for (int i = 0; i < rows; ++i) ASSERT_TRUE(station.Append(Row(i % 8 + 1), LineDatabaseKey(uri), error)) << error;
    }
    // Rows of this test's run on the server; -1 when it cannot be asked.
    long long OnServer(const std::string& what = "count(*)") {
        PgConnection server;
        std::string error;
        if (!server.Connect(uri, error)) return -1;
        const auto result = server.Query("SELECT " + what + " FROM chips WHERE run_id = $1", {runId.c_str()}, error);
        return result ? std::atoll(PQgetvalue(result->get(), 0, 0)) : -1;
    }
    void Server(const char* action) {
        const std::string command = "bash " TAVREL_LINE_SERVER_SCRIPT " " + std::string(action) + " " + serverDir;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void SendAll(LineForwarder& forwarder) {
        forwarder.Start();
        forwarder.Finish();
        forwarder.Join();
    }

    testing::TempDir folder;
    std::string stationPath = folder.file("station.sqlite");
    StationDatabase station;
    std::string serverDir, uri, runId;
    Notices notices;
};

TEST_F(LineServerTest, RowsReachTheServerOnceAndLeaveTheOutbox) {
    Append(150);  // more than one batch
    LineForwarder forwarder(stationPath, uri, notices.sink());
    forwarder.Start();
    for (int i = 0; i < 200 && forwarder.sent() < 150; ++i) std::this_thread::sleep_for(50ms);
    // Rows written while it runs go too.
    Append(3);
    forwarder.Wake();
    for (int i = 0; i < 200 && forwarder.sent() < 153; ++i) std::this_thread::sleep_for(50ms);
    forwarder.Finish();
    forwarder.Join();
    EXPECT_EQ(forwarder.sent(), 153);
    EXPECT_EQ(forwarder.waiting(), 0);
    EXPECT_EQ(station.RowsWaiting(LineDatabaseKey(uri)), 0);
    EXPECT_EQ(OnServer(), 153);
    EXPECT_EQ(OnServer("count(DISTINCT row_id)"), 153);
    // The values as the station holds them, in the server's own types.
    EXPECT_EQ(OnServer("sum(serial_number)"), 153LL * 0x100 + 36 * 18 + (1 + 2 + 3 + 4 + 5 + 6) + (1 + 2 + 3));
    EXPECT_EQ(OnServer("count(*) FILTER (WHERE NOT serial_inferred AND chip_uid IS NULL AND "
                       "abs(extract(epoch FROM now() - utc_time)) < 600)"),
              153);
    EXPECT_TRUE(notices.all().empty());
}

TEST_F(LineServerTest, AnOutboxSentTwiceStoresEachRowOnce) {
    Append(5);
    station.connection().Close();  // its log folded into the file: the copy is whole
    const std::string beforeDelete = folder.file("before-delete.sqlite");
    std::filesystem::copy_file(stationPath, beforeDelete);

    LineForwarder first(stationPath, uri, notices.sink());
    SendAll(first);
    EXPECT_EQ(first.sent(), 5);
    ASSERT_EQ(OnServer(), 5);
    // As the file was when the server had committed and the station had not yet deleted.
    LineForwarder again(beforeDelete, uri, notices.sink());
    SendAll(again);
    EXPECT_EQ(again.sent(), 5);
    EXPECT_EQ(again.waiting(), 0);
    EXPECT_EQ(OnServer(), 5);
}

TEST_F(LineServerTest, RowsWaitWhileTheServerIsDownAndGoWhenItIsBack) {
    Append(4);
    Server("kill");  // pg_ctl stop -m immediate: as a crash
    LineForwarder forwarder(stationPath, uri, notices.sink(), {100ms, 400ms});
    forwarder.Start();
    const auto down = notices.WaitFor(LineNotice::Kind::Unreachable);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->rows, 4);
    EXPECT_EQ(down->text().rfind("Line database unreachable: 4 rows waiting", 0), 0u) << down->text();
    Append(2);  // the run goes on meanwhile
    forwarder.Wake();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(station.RowsWaiting(LineDatabaseKey(uri)), 6);
    Server("restart");
    const auto back = notices.WaitFor(LineNotice::Kind::ReachableAgain);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rows, 6);
    EXPECT_EQ(back->text(), "Line database reachable again: 6 rows sent");
    forwarder.Finish();
    forwarder.Join();
    EXPECT_EQ(station.RowsWaiting(LineDatabaseKey(uri)), 0);
    EXPECT_EQ(OnServer(), 6);
    EXPECT_EQ(OnServer("count(DISTINCT row_id)"), 6);
}

// A server that holds the chips' table (a DBA's LOCK, a VACUUM FULL) keeps the rows'
// INSERT waiting: the statement's own time limit ends the wait as an outage, a stop
// cancels the statement and the worker ends at once, the rows stay in the outbox, and
// they go, once each, when the lock is let go.
TEST_F(LineServerTest, AnInsertWaitingOnALockEndsAndItsRowsGoOnceTheLockIsLetGo) {
    PgConnection holder;
    std::string error;
    ASSERT_TRUE(holder.Connect(uri, error)) << error;
    ASSERT_TRUE(MigrateLineDatabase(holder, error)) << error;
    ASSERT_TRUE(holder.Execute("BEGIN; LOCK TABLE chips IN ACCESS EXCLUSIVE MODE", error)) << error;
    // Asked from outside the holder's transaction, whose view of the activity stays as it began.
    PgConnection watcher;
    ASSERT_TRUE(watcher.Connect(uri, error)) << error;
    const auto waitingOnTheLock = [&] {
        for (int i = 0; i < 400; ++i) {
            const auto found = watcher.Query("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'tavrel200' "
                                            "AND wait_event_type = 'Lock'",
                                            {}, error);
            if (found && std::atoi(PQgetvalue(found->get(), 0, 0)) > 0) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    Append(3);

    // Our own limit: no statement waits on the server for more than ten seconds.
    LineForwarder limited(stationPath, uri, notices.sink());
    limited.Start();
    const auto timedOut = notices.WaitFor(LineNotice::Kind::Unreachable, 60s);
    ASSERT_TRUE(timedOut);
    EXPECT_NE(timedOut->why.find("statement timeout"), std::string::npos) << timedOut->why;
    EXPECT_EQ(timedOut->rows, 3);
    EXPECT_TRUE(limited.Stop());

    // With no time limit at all (the URI's own options win), the stop's cancel ends it.
    LineForwarder unlimited(stationPath, uri + "&options=-c%20statement_timeout%3D0", notices.sink());
    unlimited.Start();
    ASSERT_TRUE(waitingOnTheLock());
    unlimited.Finish();
    EXPECT_FALSE(unlimited.Join(500ms));  // the last try waits on the lock too
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_TRUE(unlimited.Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 60s);
    EXPECT_EQ(station.RowsWaiting(LineDatabaseKey(uri)), 3);

    ASSERT_TRUE(holder.Execute("COMMIT", error)) << error;
    EXPECT_EQ(OnServer(), 0);
    LineForwarder next(stationPath, uri, notices.sink());
    SendAll(next);
    EXPECT_EQ(station.RowsWaiting(LineDatabaseKey(uri)), 0);
    EXPECT_EQ(OnServer(), 3);
    EXPECT_EQ(OnServer("count(DISTINCT row_id)"), 3);
}

// Rows made for one line database wait for it alone: a forwarder for another sends only
// its own (and what an older program left for whichever server came next), the panel's
// line names the other by host and database, and the rows go when their own comes back.
TEST_F(LineServerTest, RowsWaitingForOneLineDatabaseNeverGoToAnother) {
    const std::string awayName = "away_" + runId.substr(0, 8);
    const std::string away = "postgresql:///" + awayName + "?host=" + serverDir + "&user=tavrel";  // not made yet
    std::string error;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(station.Append(Row(i + 1), LineDatabaseKey(away), error)) << error;
    const ChipResult left = Row(5);  // as an older program left it: no line named
    ASSERT_TRUE(station.Append(left, {}, error)) << error;
    SqliteStatement waiting(station.connection(), "INSERT INTO outbox (row_id) VALUES (?1)");
    waiting.Bind(1, left.rowId);
    ASSERT_EQ(waiting.Step(), SQLITE_DONE);
    Append(2);

    const std::vector<LineBacklog> elsewhere = station.RowsWaitingElsewhere(LineDatabaseKey(uri));
    ASSERT_EQ(elsewhere.size(), 1u);
    EXPECT_EQ(WaitingElsewhereText(elsewhere[0]),
              "Line database: 4 rows wait for another line database (" + serverDir + "/" + awayName + ")");
    LineForwarder here(stationPath, uri + "&connect_timeout=5", notices.sink());  // one database, spelt otherwise
    SendAll(here);
    EXPECT_EQ(here.sent(), 3);
    EXPECT_EQ(OnServer(), 3) << "only this server's rows and the one left for any";
    EXPECT_EQ(station.RowsWaiting(LineDatabaseKey(uri)), 0);
    EXPECT_EQ(station.RowsWaiting(LineDatabaseKey(away)), 4);

    PgConnection admin;
    ASSERT_TRUE(admin.Connect(uri, error)) << error;
    ASSERT_TRUE(admin.Execute("CREATE DATABASE " + awayName, error)) << error;
    LineForwarder back(stationPath, away, notices.sink());
    SendAll(back);
    EXPECT_EQ(back.sent(), 4);
    EXPECT_TRUE(station.RowsWaitingElsewhere(LineDatabaseKey(uri)).empty());
    PgConnection awayServer;
    ASSERT_TRUE(awayServer.Connect(away, error)) << error;
    const auto there = awayServer.Query("SELECT count(*) FROM chips WHERE run_id = $1", {runId.c_str()}, error);
    ASSERT_TRUE(there) << error;
    EXPECT_STREQ(PQgetvalue(there->get(), 0, 0), "4");
}

// A server made by the previous version takes the newest: the outbox's step changes
// nothing there, and the rows go.
TEST_F(LineServerTest, AServerOfThePreviousVersionIsBroughtUp) {
    PgConnection admin;
    std::string error;
    ASSERT_TRUE(admin.Connect(uri, error)) << error;
    const std::string name = "older_" + runId.substr(0, 8);
    ASSERT_TRUE(admin.Execute("CREATE DATABASE " + name, error)) << error;
    const std::string olderUri = "postgresql:///" + name + "?host=" + serverDir + "&user=tavrel";
    PgConnection older;
    ASSERT_TRUE(older.Connect(olderUri, error)) << error;
    ASSERT_TRUE(MigrateLineDatabase(older, error)) << error;
    const std::string previous = std::to_string(NewestSchemaVersion() - 1);
    ASSERT_TRUE(older.Execute("UPDATE schema_version SET version = " + previous, error)) << error;
    older.Close();

    for (int i = 0; i < 2; ++i) ASSERT_TRUE(station.Append(Row(i + 1), LineDatabaseKey(olderUri), error)) << error;
    LineForwarder forwarder(stationPath, olderUri, notices.sink());
    SendAll(forwarder);
    EXPECT_EQ(forwarder.sent(), 2);
    ASSERT_TRUE(older.Connect(olderUri, error)) << error;
    const auto version = older.Query("SELECT max(version) FROM schema_version", {}, error);
    ASSERT_TRUE(version) << error;
    EXPECT_EQ(std::atoi(PQgetvalue(version->get(), 0, 0)), NewestSchemaVersion());
}

TEST_F(LineServerTest, AServerOfANewerSchemaIsRefusedNamingBoth) {
    PgConnection admin;
    std::string error;
    ASSERT_TRUE(admin.Connect(uri, error)) << error;
    const std::string name = "newer_" + runId.substr(0, 8);
    ASSERT_TRUE(admin.Execute("CREATE DATABASE " + name, error)) << error;
    const std::string newerUri = "postgresql:///" + name + "?host=" + serverDir + "&user=tavrel";
    PgConnection newer;
    ASSERT_TRUE(newer.Connect(newerUri, error)) << error;
    ASSERT_TRUE(MigrateLineDatabase(newer, error)) << error;
    ASSERT_TRUE(MigrateLineDatabase(newer, error)) << "a second time changes nothing: " << error;
    ASSERT_TRUE(newer.Execute("UPDATE schema_version SET version = 99", error)) << error;
    newer.Close();

    Append(1);
    LineForwarder forwarder(stationPath, newerUri, notices.sink());
    SendAll(forwarder);
    const auto refused = notices.WaitFor(LineNotice::Kind::Unreachable, 1s);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->why.find("version 99"), std::string::npos) << refused->why;
    EXPECT_NE(refused->why.find("version " + std::to_string(NewestSchemaVersion())), std::string::npos) << refused->why;
    EXPECT_EQ(station.RowsWaiting(LineDatabaseKey(uri)), 1) << "a refused row stays waiting";
}

}  // namespace
}  // namespace tavrel
