// Serial pools on the line's server, a real PostgreSQL the suite starts: stations leasing
// at once (each its own connection and station file) never get overlapping blocks; with
// the server crashed a station programs on within its block and then refuses, saying the
// line database is unreachable; a block an operator released is used no more once the
// station hears; numbers given back reach the server as skipped.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "codec/programming_settings.h"
#include "engine/station_serial_numbers.h"
#include "records/pg_connection.h"
#include "records/pool_leaser.h"
#include "records/row_ids.h"
#include "records/serial_pool.h"
#include "records/station_database.h"
#include "line_server_env.h"
#include "temp_dir.h"

namespace tavrel {
namespace {

class PoolServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        serverDir = testing::LineServerDir();
        if (serverDir.empty()) GTEST_SKIP() << testing::kNoLineServer;
        uri = testing::LineServerUri(serverDir);
        pool = "pool-" + NewUuid();  // every test its own pool and part, made on purpose, on the shared server
        part = "FG-" + pool.substr(5, 8);
        std::string error;
        ASSERT_TRUE(server.Connect(uri, error) && MigrateLineDatabase(server, error)) << error;
        LeaseFailure failure;
        ASSERT_TRUE(CreatePool(nullptr, &server, Request("", 1), failure)) << failure.why;
    }
    PoolRequest Request(const std::string& station, std::int64_t count) const {
        return PoolRequest{pool, station, part, 0x1000, 3, count};
    }
    void Server(const char* action) {
        const std::string command = "bash " TAVREL_LINE_SERVER_SCRIPT " " + std::string(action) + " " + serverDir;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::string ServerValue(const std::string& sql) {
        PgConnection server;
        std::string error;
        if (!server.Connect(uri, error)) return "unreachable: " + error;
        const auto result = server.Query(sql, {pool.c_str()}, error);
        return result && PQntuples(result->get()) > 0 ? PQgetvalue(result->get(), 0, 0) : error;
    }

    testing::TempDir folder;
    std::string serverDir, uri, pool, part;
    PgConnection server;
};

// A pool made at the project's start value where the line's pool of the part counts
// already would give its numbers again: another case of the name, or a new name for the
// part, is refused; a second pool for the part is made on purpose only.
TEST_F(PoolServerTest, ANameThatCouldRestartTheNumbersIsRefusedOnTheServer) {
    StationDatabase file;
    std::string error;
    ASSERT_TRUE(file.Open(folder.file("st.sqlite"), error)) << error;
    LeaseFailure failure;
    ASSERT_TRUE(LeaseBlock(file.connection(), &server, uri, Request("st", 4), failure)) << failure.why;
    std::string upper = pool;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string second = pool + "-b";
    // Another case names this pool; a new name, a pool of the part.
    for (const auto& [name, why] : {std::pair{upper, "pool \"" + pool + "\" (part " + part + ", next number 0x0000100C)"},
                                    std::pair{second, std::string("pool create")}}) {
        PoolRequest request = Request("st", 4);
        request.pool = name;
        EXPECT_FALSE(LeaseBlock(file.connection(), &server, uri, request, failure)) << name;
        EXPECT_TRUE(failure.poolRefused) << failure.why;
        EXPECT_FALSE(failure.unreachable);
        EXPECT_NE(failure.why.find(why), std::string::npos) << failure.why;
    }
    EXPECT_EQ(ServerValue("SELECT count(*) FROM serial_pools WHERE lower(name) LIKE lower($1) || '%'"), "1");
    PoolRequest request = Request("st", 4);
    request.pool = second;
    request.start = 0x9000;
    request.startChosen = true;
    ASSERT_TRUE(CreatePool(nullptr, &server, request, failure)) << failure.why;
    const auto lease = LeaseBlock(file.connection(), &server, uri, request, failure);
    ASSERT_TRUE(lease) << failure.why;
    EXPECT_EQ(lease->first, 0x9000u);
}

// The station file holds blocks of a pool name from another database (another server, or
// the file's own pool): made here at the project's start, the pool would give them again.
TEST_F(PoolServerTest, APoolNameTheStationHoldsBlocksOfFromElsewhereIsNotMadeHere) {
    StationDatabase file;
    std::string error;
    ASSERT_TRUE(file.Open(folder.file("st.sqlite"), error)) << error;
    const std::string name = pool + "-elsewhere";
    for (const auto& [source, named] :
         {std::pair<std::string, std::string>{"postgresql://op:secret@linehost/linea",
                                              "kept in the line server's database (host linehost, database linea)"},
          {"", "kept in the station file itself"}}) {
        SqliteStatement held(file.connection(), "INSERT INTO station_leases VALUES (?1, ?2, ?3, 'st', 'FG', 3, "
                                                "4096, 4108, 4108, 'spent', 1)");
        held.Bind(1, NewUuid());
        held.Bind(2, source);
        held.Bind(3, name);
        ASSERT_EQ(held.Step(), SQLITE_DONE);
        PoolRequest request = Request("st", 4);
        request.pool = name;
        LeaseFailure failure;
        EXPECT_FALSE(LeaseBlock(file.connection(), &server, uri, request, failure)) << named;
        EXPECT_TRUE(failure.poolRefused) << failure.why;
        EXPECT_NE(failure.why.find(named), std::string::npos) << failure.why;
        EXPECT_EQ(failure.why.find("secret"), std::string::npos) << failure.why;
        file.connection().Execute("DELETE FROM station_leases", error);
    }
    EXPECT_EQ(ServerValue("SELECT count(*) FROM serial_pools WHERE name = $1 || '-elsewhere'"), "0");
}

// The server's pool went back (a restore from a backup): the block it leases again holds
// numbers this station gave already, so it is not used, and the refusal says why.
TEST_F(PoolServerTest, ABlockOverlappingOneTheStationHeldIsNotUsed) {
    StationDatabase file;
    std::string error;
    ASSERT_TRUE(file.Open(folder.file("st.sqlite"), error)) << error;
    LeaseFailure failure;
    ASSERT_TRUE(LeaseBlock(file.connection(), &server, uri, Request("st", 4), failure)) << failure.why;  // 0x1000 ..
    ASSERT_TRUE(server.Query("UPDATE serial_pools SET next = 4099 WHERE name = $1", {pool.c_str()}, error)) << error;
    EXPECT_FALSE(LeaseBlock(file.connection(), &server, uri, Request("st", 4), failure));
    EXPECT_FALSE(failure.unreachable);
    EXPECT_NE(failure.why.find("went back on the server"), std::string::npos) << failure.why;
    EXPECT_EQ(StationLeases(file.connection(), uri, pool, "st", false).size(), 1u);
    // Once the pool's next is moved past, leasing goes on.
    ASSERT_TRUE(server.Query("UPDATE serial_pools SET next = 8192 WHERE name = $1", {pool.c_str()}, error)) << error;
    const auto lease = LeaseBlock(file.connection(), &server, uri, Request("st", 4), failure);
    ASSERT_TRUE(lease) << failure.why;
    EXPECT_EQ(lease->first, 8192u);
}

TEST_F(PoolServerTest, StationsLeasingAtOnceNeverOverlap) {
    constexpr int kStations = 4, kLeases = 25;
    std::vector<std::vector<PoolLease>> got(kStations);
    std::vector<std::string> failures(kStations);
    std::vector<std::thread> stations;
    for (int s = 0; s < kStations; ++s) {
        stations.emplace_back([&, s] {
            StationDatabase file;
            PgConnection server;
            std::string error;
            if (!file.Open(folder.file("st" + std::to_string(s) + ".sqlite"), error)) {
                failures[s] = error;
                return;
            }
            for (int i = 0; i < kLeases; ++i) {
                LeaseFailure failure;
                auto lease = LeaseBlock(file.connection(), &server, uri, Request("st" + std::to_string(s), 1 + (i + s) % 5),
                                        failure);
                if (!lease) {
                    failures[s] = failure.why;
                    return;
                }
                got[s].push_back(*lease);
            }
        });
    }
    for (std::thread& station : stations) station.join();
    std::set<std::uint64_t> numbers;
    std::uint64_t total = 0;
    for (int s = 0; s < kStations; ++s) {
        EXPECT_EQ(failures[s], "");
        for (const PoolLease& lease : got[s])
            for (std::uint64_t n = lease.first; n < lease.pastLast; n += 3, ++total) numbers.insert(n);
    }
    EXPECT_EQ(numbers.size(), total) << "a number in two blocks";
    // Back to back from the start: nothing lost between blocks either.
    EXPECT_EQ(*numbers.begin(), 0x1000u);
    EXPECT_EQ(*numbers.rbegin(), 0x1000u + 3 * (total - 1));
    EXPECT_EQ(ServerValue("SELECT next FROM serial_pools WHERE name = $1"), std::to_string(0x1000 + 3 * total));
}

// One station as a run wires it, with the next block asked for when the numbers run low
// (here at once, as the worker would, to keep the test on one thread).
struct ServerStation {
    ServerStation(const std::string& path, const std::string& uri, PoolRequest request) : uri(uri), request(request) {
        std::string error;
        EXPECT_TRUE(database.Open(path, error)) << error;
        settings.snEnabled = 1;
        settings.snIncrement = static_cast<std::uint16_t>(request.increment);
        host = std::make_unique<StationSerialNumbers>(settings);
        pool = std::make_unique<PooledSerialNumbers>(*host, database.connection(), uri, request);
        host->keep = [this](std::uint32_t number, std::uint64_t next) { return pool->Keep(number, next); };
        pool->show = [this](std::uint32_t next) { settings.snValue = next; };
        pool->wantBlock = [this] { Hear(FollowAndLease(database.connection(), server, this->uri, this->request)); };
    }
    void Hear(const LeaseNotice& notice) {
        pool->setLeaseFailure(notice.failure);
        released.insert(released.end(), notice.released.begin(), notice.released.end());
    }
    std::string uri;
    PoolRequest request;
    StationDatabase database;
    PgConnection server;
    ProgrammingSettings settings;
    std::unique_ptr<StationSerialNumbers> host;
    std::unique_ptr<PooledSerialNumbers> pool;
    std::vector<PoolLease> released;
};

TEST_F(PoolServerTest, WithTheServerDownAStationProgramsOnWithinItsBlockThenRefuses) {
    ServerStation station(folder.file("st.sqlite"), uri, Request("st", 4));
    ASSERT_TRUE(station.pool->take(0).number);  // block 0x1000 .. 0x100C; the next leased when two are left
    ASSERT_TRUE(station.pool->take(0).number);
    ASSERT_TRUE(station.pool->take(0).number);  // into the second block's lease: 8 numbers were leased
    Server("kill");
    std::vector<std::uint32_t> taken;
    SerialNumberGrant grant;
    while ((grant = station.pool->take(0)).number) taken.push_back(*grant.number);
    Server("restart");
    ASSERT_EQ(taken.size(), 5u);  // the rest of both blocks, nothing past them
    EXPECT_EQ(taken.front(), 0x1009u);
    EXPECT_EQ(taken.back(), 0x1015u);
    EXPECT_NE(grant.refusal.find("Line database unreachable: "), std::string::npos) << grant.refusal;
    EXPECT_TRUE(station.pool->refusedUnreachable());
    // The server back, the line goes on past everything leased.
    grant = station.pool->take(0);
    ASSERT_TRUE(grant.number) << grant.refusal;
    EXPECT_EQ(*grant.number, 0x1018u);
}

TEST_F(PoolServerTest, AReleasedBlockIsUsedNoMoreAndGivenBackNumbersAreSkipped) {
    ServerStation station(folder.file("st.sqlite"), uri, Request("st", 32));
    ASSERT_TRUE(station.pool->take(0).number);
    std::string error;
    PgConnection operatorConnection;
    ASSERT_TRUE(operatorConnection.Connect(uri, error)) << error;
    EXPECT_EQ(ReleaseLeases(nullptr, &operatorConnection, pool, "st", error), 1) << error;
    station.pool->wantBlock();  // as the worker does when asked
    ASSERT_EQ(station.released.size(), 1u);
    const SerialNumberGrant grant = station.pool->take(0);
    ASSERT_TRUE(grant.number) << grant.refusal;
    EXPECT_EQ(*grant.number, 0x1000u + 3 * 32);  // the next block, not the released one's rest

    const auto returned = ReturnLeases(station.database.connection(), &station.server, uri, pool, "st", error);
    ASSERT_TRUE(returned) << error;
    ASSERT_EQ(returned->size(), 1u);
    EXPECT_EQ(ServerValue("SELECT state || ' ' || skipped_from FROM serial_leases WHERE pool = $1 AND state = 'returned'"),
              "returned " + std::to_string(0x1000 + 3 * 33));
}

}  // namespace
}  // namespace tavrel
