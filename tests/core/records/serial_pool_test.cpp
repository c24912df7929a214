// Serial numbers from a pool kept in the station's own file: blocks that never overlap,
// each number spent in the station's copy before the chip takes it, a restart that goes on
// from where the copy stands, numbers given back recorded as skipped, a released block used
// no more, another part or step refused, and the pool's end at 0xFFFFFFFF.

#include <gtest/gtest.h>

#include <memory>

#include "codec/programming_settings.h"
#include "engine/station_serial_numbers.h"
#include "records/serial_pool.h"
#include "records/sqlite_connection.h"
#include "records/station_database.h"
#include "temp_dir.h"

namespace tavrel {
namespace {

PoolRequest Request(std::int64_t count = 4, std::uint32_t start = 0x100, std::uint32_t increment = 2,
                    const std::string& station = "st1", const std::string& part = "FG8190Sxx") {
    return PoolRequest{"line4", station, part, start, increment, count};
}

// One station on the file's own pool: the host's running number and the pool beside it,
// wired as a run wires them (a block leased at once when none is in hand).
struct PooledStation {
    PooledStation(const std::string& path, PoolRequest request) {
        std::string error;
        EXPECT_TRUE(database.Open(path, error)) << error;
        settings.snEnabled = 1;
        settings.snIncrement = static_cast<std::uint16_t>(request.increment);
        settings.snValue = request.start;
        host = std::make_unique<StationSerialNumbers>(settings);
        pool = std::make_unique<PooledSerialNumbers>(*host, database.connection(), "", request);
        host->keep = [this](std::uint32_t number, std::uint64_t next) { return pool->Keep(number, next); };
        pool->show = [this](std::uint32_t next) { settings.snValue = next; };
        pool->wantBlock = [this, request] {
            LeaseFailure failure;
            LeaseBlock(database.connection(), nullptr, {}, request, failure);
            pool->setLeaseFailure(failure);
        };
    }
    SerialNumberGrant Take() { return pool->take(0); }

    StationDatabase database;
    ProgrammingSettings settings;
    std::unique_ptr<StationSerialNumbers> host;
    std::unique_ptr<PooledSerialNumbers> pool;
};

class SerialPoolTest : public ::testing::Test {
protected:
    testing::TempDir folder;
    std::string path = folder.file("station.sqlite");
};

TEST_F(SerialPoolTest, BlocksFollowEachOtherAndNeverOverlap) {
    StationDatabase database;
    std::string error;
    ASSERT_TRUE(database.Open(path, error)) << error;
    LeaseFailure failure;
    const auto first = LeaseBlock(database.connection(), nullptr, {}, Request(), failure);
    const auto second = LeaseBlock(database.connection(), nullptr, {}, Request(4, 0x999, 2, "st2"), failure);
    ASSERT_TRUE(first && second) << failure.why;
    EXPECT_EQ(first->first, 0x100u);  // the pool made at the first project's start value
    EXPECT_EQ(first->pastLast, 0x108u);
    EXPECT_EQ(second->first, 0x108u);  // a later start value does not move a pool that exists
    EXPECT_EQ(second->pastLast, 0x110u);
    EXPECT_EQ(StationLeases(database.connection(), "", "line4", "st2", true).size(), 1u);
}

TEST_F(SerialPoolTest, EachNumberIsSpentInTheBlockBeforeTheChipTakesItAndARestartGoesOn) {
    {
        PooledStation station(path, Request());
        for (std::uint32_t expected : {0x100u, 0x102u, 0x104u, 0x106u, 0x108u}) {
            const SerialNumberGrant grant = station.Take();
            ASSERT_TRUE(grant.number) << grant.refusal;
            EXPECT_EQ(*grant.number, expected);
        }
        const auto leases = StationLeases(station.database.connection(), "", "line4", "st1", false);
        ASSERT_EQ(leases.size(), 2u);
        EXPECT_EQ(leases[0].state, "spent");
        EXPECT_EQ(leases[1].next, 0x10Au);  // synced before the chip had it
    }
    // A power cut here: the new program starts from the copy, whatever its settings say.
    PooledStation again(path, Request());
    again.settings.snValue = 0x100;
    const SerialNumberGrant grant = again.Take();
    ASSERT_TRUE(grant.number) << grant.refusal;
    EXPECT_EQ(*grant.number, 0x10Au);
    EXPECT_EQ(again.settings.snValue, 0x10Cu);
}

TEST_F(SerialPoolTest, ANumberThatIsNotTheBlocksNextIsRefused) {
    PooledStation station(path, Request());
    ASSERT_TRUE(station.Take().number);
    EXPECT_NE(station.pool->Keep(0x100, 0x102).find("not the next"), std::string::npos);  // given already
    EXPECT_NE(station.pool->Keep(0x104, 0x106).find("not the next"), std::string::npos);  // would skip one unrecorded
    EXPECT_NE(station.pool->Keep(0x102, 0x10A).find("reach past the leased block"), std::string::npos);
    EXPECT_EQ(station.pool->Keep(0x102, 0x104), "");
}

// Two programs on one station file: B numbers chips while A, which showed 0x100 when it
// opened the pool, gives its boxes ranges. Counted from A's stale number the ranges would
// repeat B's numbers and take the block's next back; counted after catching up they lie
// past them.
TEST_F(SerialPoolTest, RangesAreCountedFromTheBlocksNextNeverFromAStaleNumber) {
    PooledStation a(path, Request(32, 0x100, 1));
    PooledStation b(path, Request(32, 0x100, 1));
    ASSERT_EQ(a.pool->catchUp(), "");  // A opens the pool: a block in hand, 0x100 shown
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(b.Take().number);  // 0x100 .. 0x109
    ASSERT_EQ(a.settings.snValue, 0x100u);
    const std::uint64_t staleNext = 0x100 + 2 * 4;  // two boxes, four numbers each
    EXPECT_NE(a.pool->Keep(0x10A, staleNext).find("never go back"), std::string::npos);
    ASSERT_EQ(a.pool->catchUp(), "");
    EXPECT_EQ(a.settings.snValue, 0x10Au);
    EXPECT_EQ(a.pool->spendThrough(0x10A, 0x10A + 2 * 4), "");
    const SerialNumberGrant grant = b.Take();
    ASSERT_TRUE(grant.number) << grant.refusal;
    EXPECT_EQ(*grant.number, 0x112u);
}

// B numbers chips after A caught up and counted its ranges from the block's next: the
// spend must start where the ranges start, so it is refused rather than spending from the
// fresh next while box 1 numbers B's chips' numbers again.
TEST_F(SerialPoolTest, RangesCountedBeforeAnotherProgramGaveTheirFirstNumberAreRefused) {
    PooledStation a(path, Request(32, 0x100, 1));
    PooledStation b(path, Request(32, 0x100, 1));
    ASSERT_EQ(a.pool->catchUp(), "");
    const std::uint32_t first = a.settings.snValue;  // 0x100
    ASSERT_TRUE(b.Take().number);
    ASSERT_TRUE(b.Take().number);
    const std::string why = a.pool->spendThrough(first, first + 2 * 4);
    EXPECT_NE(why.find("moved on"), std::string::npos) << why;
    const SerialNumberGrant grant = b.Take();
    ASSERT_TRUE(grant.number) << grant.refusal;
    EXPECT_EQ(*grant.number, 0x102u);  // nothing was spent
}

TEST_F(SerialPoolTest, NumbersGivenBackAreSkippedAndNeverGivenAgain) {
    PooledStation station(path, Request());
    ASSERT_TRUE(station.Take().number);  // 0x100; 0x102 .. 0x106 are left
    std::string error;
    const auto returned = ReturnLeases(station.database.connection(), nullptr, {}, "line4", "st1", error);
    ASSERT_TRUE(returned) << error;
    ASSERT_EQ(returned->size(), 1u);
    SqliteStatement lease(station.database.connection(), "SELECT state, skipped_from FROM serial_leases");
    ASSERT_EQ(lease.Step(), SQLITE_ROW);
    EXPECT_EQ(lease.Text(0), "returned");
    EXPECT_EQ(lease.Integer(1), 0x102);
    const SerialNumberGrant grant = station.Take();
    ASSERT_TRUE(grant.number) << grant.refusal;
    EXPECT_EQ(*grant.number, 0x108u);  // a new block, past the one given back
}

TEST_F(SerialPoolTest, AReleasedBlockIsUsedNoMore) {
    PooledStation station(path, Request());
    ASSERT_TRUE(station.Take().number);
    std::string error;
    EXPECT_EQ(ReleaseLeases(&station.database.connection(), nullptr, "line4", "st1", error), 1) << error;
    const SerialNumberGrant grant = station.Take();
    ASSERT_TRUE(grant.number) << grant.refusal;
    EXPECT_EQ(*grant.number, 0x108u);
}

TEST_F(SerialPoolTest, APoolOfAnotherPartOrStepIsRefusedWithBothNamed) {
    PooledStation station(path, Request());
    ASSERT_TRUE(station.Take().number);
    struct Case {
        const char* part;
        std::uint32_t increment;
        const char* named;
    };
    for (const Case& c : {Case{"FG8000Axx", 2, "part FG8000Axx"}, Case{"FG8190Sxx", 1, "stepping by 1"}}) {
        LeaseFailure failure;
        EXPECT_FALSE(LeaseBlock(station.database.connection(), nullptr, {}, Request(4, 0x100, c.increment, "st2", c.part),
                                failure));
        EXPECT_NE(failure.why.find("part FG8190Sxx stepping by 2"), std::string::npos) << failure.why;
        EXPECT_NE(failure.why.find(c.named), std::string::npos) << failure.why;
        // The block this station holds is not spent on the other project either.
        PooledStation other(path, Request(4, 0x100, c.increment, "st1", c.part));
        const SerialNumberGrant grant = other.Take();
        EXPECT_FALSE(grant.number);
        EXPECT_NE(grant.refusal.find(c.named), std::string::npos) << grant.refusal;
    }
}

// A pool made at the project's start value where the line's numbers are already counted
// elsewhere would give them again: such a name is refused, nothing made.
TEST_F(SerialPoolTest, APoolNameThatCouldRestartTheNumbersIsRefused) {
    PooledStation station(path, Request());
    ASSERT_TRUE(station.Take().number);  // pool "line4", part FG8190Sxx, 0x100 .. leased
    SqliteConnection& file = station.database.connection();
    SqliteStatement fromServer(file, "INSERT INTO station_leases VALUES ('l1', 'postgresql://line/chips', 'LINE9', 'st1', "
                                     "'FG8190Sxx', 2, 0, 8, 4, 'open', 1)");
    ASSERT_EQ(fromServer.Step(), SQLITE_DONE);
    struct Case {
        const char* pool;
        const char* part;
        const char* why;  // empty: made
    };
    for (const Case& c : {Case{"Line4", "FG8000Axx", "differs only in case"},
                          Case{"other", "FG8190Sxx", "pool \"line4\" (part FG8190Sxx, next number 0x00000108)"},
                          Case{"line9", "FG8000Axx", "kept in the line server's database (host line, database chips)"},
                          Case{"other", "FG8000Axx", ""}}) {
        PoolRequest request = Request(4, 0x100, 2, "st2", c.part);
        request.pool = c.pool;
        LeaseFailure failure;
        const auto lease = LeaseBlock(file, nullptr, {}, request, failure);
        if (*c.why == '\0') {
            EXPECT_TRUE(lease) << c.pool << ": " << failure.why;
            continue;
        }
        EXPECT_FALSE(lease) << c.pool;
        EXPECT_TRUE(failure.poolRefused) << c.pool;
        EXPECT_NE(failure.why.find(c.why), std::string::npos) << failure.why;
    }
    SqliteStatement pools(file, "SELECT group_concat(name, ' ') FROM (SELECT name FROM serial_pools ORDER BY name)");
    ASSERT_EQ(pools.Step(), SQLITE_ROW);
    EXPECT_EQ(pools.Text(0), "line4 other");
}

TEST_F(SerialPoolTest, ASecondPoolForOnePartIsMadeOnPurposeOnly) {
    PooledStation station(path, Request());
    ASSERT_TRUE(station.Take().number);
    SqliteConnection& file = station.database.connection();
    PoolRequest second = Request(4, 0x5000);
    second.pool = "line4-b";
    LeaseFailure failure;
    // The part's numbers are counted in "line4" (next 0x108): a second pool needs a start
    // chosen, and one below that next would repeat its numbers.
    EXPECT_FALSE(CreatePool(&file, nullptr, second, failure));
    EXPECT_NE(failure.why.find("pool \"line4-b\" needs a start (--start N)"), std::string::npos) << failure.why;
    EXPECT_NE(failure.why.find("next number 0x00000108"), std::string::npos) << failure.why;
    second.startChosen = true;
    second.start = 0x104;
    EXPECT_FALSE(CreatePool(&file, nullptr, second, failure));
    EXPECT_NE(failure.why.find("below the next number of pool \"line4\""), std::string::npos) << failure.why;
    second.start = 0x5000;
    ASSERT_TRUE(CreatePool(&file, nullptr, second, failure)) << failure.why;
    const auto lease = LeaseBlock(file, nullptr, {}, second, failure);
    ASSERT_TRUE(lease) << failure.why;
    EXPECT_EQ(lease->first, 0x5000u);
    for (const char* name : {"line4", "LINE4-B"}) {  // there already; another case of one there
        PoolRequest again = Request();
        again.pool = name;
        EXPECT_FALSE(CreatePool(&file, nullptr, again, failure)) << name;
        EXPECT_TRUE(failure.poolRefused) << failure.why;
    }
}

TEST_F(SerialPoolTest, ThePoolEndsAtTheLastNumber) {
    PooledStation station(path, Request(32, 0xFFFFFFFD, 1));
    for (std::uint32_t expected : {0xFFFFFFFDu, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        const SerialNumberGrant grant = station.Take();
        ASSERT_TRUE(grant.number) << grant.refusal;
        EXPECT_EQ(*grant.number, expected);
    }
    const SerialNumberGrant none = station.Take();
    EXPECT_FALSE(none.number);
    EXPECT_NE(none.refusal.find("used up"), std::string::npos) << none.refusal;
}

}  // namespace
}  // namespace tavrel
