/*
 * Leases blocks of serial numbers from named pools and lets a station spend them chip by chip. A
 * pool lives in the station's SQLite file or on a PostgreSQL server; in both, one transaction
 * moves the pool's next number past the block and records the lease, so no two leases share
 * numbers. LeaseBlock then keeps a copy in station_leases, and PooledSerialNumbers spends from
 * that copy alone, so programming goes on while the server is away. A copy that ends is marked
 * told = 0 until SyncLeases or ReturnLeases has passed the news to the server.
 */
#include "records/serial_pool.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "chips/serial_numbers.h"
#include "engine/station_serial_numbers.h"
#include "records/pg_connection.h"
#include "records/row_ids.h"
#include "records/sqlite_connection.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

// An SQL expression, so it is joined into the statement text; bound as a parameter it would be
// stored as these very characters instead of a time.
constexpr const char* kUtcNowSqlite = "strftime('%Y-%m-%dT%H:%M:%SZ', 'now')";

// What PlanBlock decides on. It is read while the pool is locked, so the next number is still true
// when the pool is moved past the block.
struct PoolRow {
    std::string part;
    std::uint64_t increment = 0;
    std::uint64_t next = 0;
};

struct Block {
    std::uint64_t first = 0;
    // The first number the block does not hold. It needs 64 bits: a block stepping by 1 that ends
    // on 0xFFFFFFFF has 0x100000000 here.
    std::uint64_t pastLast = 0;
};

// libpq's messages run over lines; a refusal and a panel line are one.
std::string OneLine(std::string text) {
    std::string line;
    for (char c : text) {
        const bool space = c == '\n' || c == '\t' || c == '\r' || c == ' ';
        // A blank is dropped at the start of the line and after another blank, so a break followed
        // by a tab becomes one space. The loop below takes off the one that can remain at the end.
        if (space && (line.empty() || line.back() == ' ')) continue;
        line += space ? ' ' : c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Pads to eight digits but never cuts: 42 gives 0x0000002A, and a number past 32 bits is shown in
// full, as 0x100000000.
std::string Hex(std::uint64_t number) { return Printf("0x%08llX", static_cast<unsigned long long>(number)); }

// The block the request gets from the pool as it stands, or why none.
std::optional<Block> PlanBlock(const PoolRow& row, const PoolRequest& request, std::string& why) {
    // A pool numbers one part in one step. A project with another step would leave the pool's
    // series, and one with another part would mix two parts in a pool, so both are refused before
    // any number is planned.
    if (row.part != request.part || row.increment != request.increment) {
        why = Printf("pool \"%s\" numbers part %s stepping by %llu; this project is part %s stepping by %u. Use another "
                     "pool for this project",
                     request.pool.c_str(), row.part.c_str(), static_cast<unsigned long long>(row.increment),
                     request.part.c_str(), request.increment);
        return std::nullopt;
    }
    // The division below needs a step other than 0, and a step of 0 would give every chip the same
    // number.
    if (row.increment == 0) {
        why = "pool \"" + request.pool + "\" steps by 0";
        return std::nullopt;
    }
    // This also keeps the subtraction below from wrapping round, since it is unsigned.
    if (row.next > kLastSerialNumber) {
        why = "pool \"" + request.pool + "\" is used up: 0xFFFFFFFF was its last number";
        return std::nullopt;
    }
    // How many numbers the pool still has, the next one included. With next 0xFFFFFFFA and a step
    // of 2 this is 5 / 2 + 1 = 3: 0xFFFFFFFA, 0xFFFFFFFC and 0xFFFFFFFE. A request for 10 then
    // gets a short block of 3 with pastLast 0x100000000, and the next request finds the pool used
    // up.
    const std::uint64_t room = (kLastSerialNumber - row.next) / row.increment + 1;
    const std::uint64_t count = std::min<std::uint64_t>(room, static_cast<std::uint64_t>(request.count));
    return Block{row.next, row.next + count * row.increment};
}

std::uint64_t PgNumber(PGresult* result, int row, int column) {
    // libpq hands numbers over as decimal text. The 64-bit read matters for a used-up pool, whose
    // next number no longer fits 32 bits.
    return std::strtoull(PQgetvalue(result, row, column), nullptr, 10);
}

// A pool as the database holds it, for the checks before a new one is made.
struct NamedPool {
    std::string name;
    std::string part;
    std::uint64_t next = 0;
};

bool SameNameButCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    // Equal names match too, so a caller that wants only a difference in case must test for
    // equality before. The casts are needed because tolower is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string PoolText(const NamedPool& pool) {
    // The temporary string from Hex lives until the whole Printf call is done, so its c_str() may
    // be passed straight in.
    return Printf("pool \"%s\" (part %s, next number %s)", pool.name.c_str(), pool.part.c_str(),
                  pool.next > kLastSerialNumber ? "none: used up" : Hex(pool.next).c_str());
}

// Where a station's blocks came from, for a refusal: a server by its host and database
// only, never the rest of its URI.
std::string SourceText(const std::string& source) {
    // An empty source is how station_leases marks a pool kept in this same file; otherwise the
    // source is the server's URI.
    if (source.empty()) return "the station file itself";
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(source.c_str(), &error);
    if (error) PQfreemem(error);
    std::string host = "default", database = "default";
    // The list ends with an entry whose keyword is null. If the URI cannot be parsed there is no
    // list at all, the loop does not run, and both names stay "default".
    for (const PQconninfoOption* option = options; option && option->keyword; ++option) {
        if (!option->val || !*option->val) continue;
        if (std::string(option->keyword) == "host") host = option->val;
        if (std::string(option->keyword) == "dbname") database = option->val;
    }
    PQconninfoFree(options);
    return "the line server's database (host " + host + ", database " + database + ")";
}

// Why a pool made on purpose beside others of its part would repeat their numbers, or
// empty. The part's pools share one number space: a start below another's next may be on
// chips already; a start past it is not yet, though that pool reaches it in time.
std::string SecondPoolProblem(const std::vector<NamedPool>& pools, const PoolRequest& request, const std::string& where) {
    // Names each pool of the part, not just the one in the way, so the operator can pick a start
    // that clears them all.
    std::string others;
    const NamedPool* passed = nullptr;
    for (const NamedPool& pool : pools) {
        if (pool.part != request.part) continue;
        others += (others.empty() ? "" : ", ") + PoolText(pool);
        // Of the pools already past the wanted start, the one furthest ahead is kept for the
        // message. With next numbers 100 and 500 and a start of 300, only the second has passed
        // it, so the refusal names 500. A start of exactly 500 is accepted, as that number has not
        // been given yet.
        if (request.start < pool.next && (!passed || pool.next > passed->next)) passed = &pool;
    }
    if (others.empty()) return {};
    const std::string shared = ". The pools of one part share its numbers: start at or past every next number, far "
                               "enough that the other pools never reach the new one's start";
    // A start nobody chose is refused even if it happens to lie high enough: beside other pools of
    // the part, it has to be a decision.
    if (!request.startChosen)
        return "pool \"" + request.pool + "\" needs a start (--start N): " + where + " holds " + others + shared;
    if (passed)
        return "pool \"" + request.pool + "\" would start at " + Hex(request.start) + ", below the next number of " +
               PoolText(*passed) + ": those numbers may be on chips already" + shared;
    return {};
}

// Why the pool the request names may not be made in this database (`where`), or empty. A
// pool is made at the project's start value, so a name that could stand for numbers
// already given (the same name elsewhere, another case, another pool of the part) would
// give them again. `onPurpose` (pool create) allows a second pool of one part.
std::string NewPoolProblem(const std::vector<NamedPool>& pools, const std::vector<std::string>& otherSources,
                           const PoolRequest& request, const std::string& where, bool onPurpose) {
    for (const NamedPool& pool : pools) {
        // The exact name is tested first because SameNameButCase is also true for equal names and
        // would give the wrong reason.
        if (pool.name == request.pool) return PoolText(pool) + " is there already in " + where;
        if (SameNameButCase(pool.name, request.pool))
            return "pool \"" + request.pool + "\" is not made in " + where + ": it holds " + PoolText(pool) +
                   ", a name that differs only in case. Name that pool exactly, or a pool of its own";
    }
    // This comes before the onPurpose branch, so a pool made on purpose is refused as well when
    // the caller found blocks of that name from another database.
    if (!otherSources.empty())
        return "pool \"" + request.pool + "\" is not made in " + where + ": the station file holds blocks of a pool of "
               "that name kept in " + SourceText(otherSources.front()) + ", and a new pool starts at the project's start "
               "value. Name the database that holds the pool";
    // On purpose, only the start decides whether a second pool of the part may exist. Without it,
    // any pool of the same part is enough to refuse, because a mistyped pool name would otherwise
    // begin the part's numbers again.
    if (onPurpose) return SecondPoolProblem(pools, request, where);
    for (const NamedPool& pool : pools)
        if (pool.part == request.part)
            return "pool \"" + request.pool + "\" is not made in " + where + ": it holds " + PoolText(pool) +
                   " of the same part, and a new pool starts at the project's start value. Name that pool, or make a "
                   "second pool for the part on purpose with \"tavrel200-cli pool create\"";
    return {};
}

// The pointer leads into the caller's vector and is good only while that vector lives unchanged.
const NamedPool* Named(const std::vector<NamedPool>& pools, const std::string& name) {
    for (const NamedPool& pool : pools)
        if (pool.name == name) return &pool;
    return nullptr;
}

std::vector<NamedPool> FilePools(SqliteConnection& file) {
    // All pools are read, not just the one asked for: the checks also need names that differ in
    // case and other pools of the same part.
    SqliteStatement query(file, "SELECT name, part, next FROM serial_pools");
    std::vector<NamedPool> pools;
    while (query.Step() == SQLITE_ROW)
        pools.push_back({query.Text(0).value_or(""), query.Text(1).value_or(""), static_cast<std::uint64_t>(query.Integer(2))});
    return pools;
}

// The databases other than `source` (a server's URI, empty for the file's own pool) this
// station file holds blocks of the pool from, any case of its name: the numbers of that
// name are counted there already.
std::vector<std::string> OtherSourcesOf(SqliteConnection& file, const std::string& pool, const std::string& source) {
    // Sources are compared as exact text, so the same server written with a different URI counts
    // as another database. The pool name is compared in the loop instead, to catch other
    // spellings; two spellings from one source list that source twice.
    SqliteStatement query(file, "SELECT DISTINCT pool, source FROM station_leases WHERE source <> ?1");
    query.Bind(1, source);
    std::vector<std::string> sources;
    while (query.Step() == SQLITE_ROW)
        if (SameNameButCase(query.Text(0).value_or(""), pool)) sources.push_back(query.Text(1).value_or(""));
    return sources;
}

std::string FileWhere(SqliteConnection& file) { return "the station file \"" + file.path() + "\""; }

// Makes the pool in the station file, under the caller's write lock, unless its name is
// refused; true when it is there now.
bool MakeFilePool(SqliteConnection& file, const PoolRequest& request, bool onPurpose, LeaseFailure& failure) {
    // Read under the caller's write lock, so no other process can add a pool between this check
    // and the insert.
    const std::vector<NamedPool> pools = FilePools(file);
    // A lease is content with a pool that is there already. Pool creation goes on to
    // NewPoolProblem, which refuses the name as taken.
    if (!onPurpose && Named(pools, request.pool)) return true;
    failure.why = NewPoolProblem(pools, OtherSourcesOf(file, request.pool, ""), request, FileWhere(file), onPurpose);
    if (!failure.why.empty()) {
        // Tells the caller that the name was turned down by the rules, as opposed to a database
        // error, which leaves only the text in why.
        failure.poolRefused = true;
        return false;
    }
    // ?3 stands twice: a new pool's next number is its start.
    SqliteStatement make(file, "INSERT INTO serial_pools (name, part, start, increment, next) VALUES (?1, ?2, ?3, ?4, ?3)");
    make.Bind(1, request.pool);
    make.Bind(2, request.part);
    make.Bind(3, static_cast<std::int64_t>(request.start));
    make.Bind(4, static_cast<std::int64_t>(request.increment));
    if (make.Step() == SQLITE_DONE) return true;
    failure.why = file.lastError();
    return false;
}

std::optional<std::vector<NamedPool>> ServerPools(PgConnection& server, std::string& error) {
    // An empty optional means the query failed; a server without pools gives an empty vector. The
    // callers must not mix the two up, or a failed read would look like a free name.
    const auto result = server.Query("SELECT name, part, next FROM serial_pools", {}, error);
    if (!result) return std::nullopt;
    std::vector<NamedPool> pools;
    for (int i = 0; i < PQntuples(result->get()); ++i)
        pools.push_back({PQgetvalue(result->get(), i, 0), PQgetvalue(result->get(), i, 1),
                         std::strtoull(PQgetvalue(result->get(), i, 2), nullptr, 10)});
    return pools;
}

// Makes the pool on the server, inside the caller's transaction, unless its name is
// refused; true when it is there now. Stations making pools at once take turns, so two
// names that differ only in case cannot both be made.
bool MakeServerPool(PgConnection& server, const PoolRequest& request, const std::vector<std::string>& otherSources,
                    bool onPurpose, LeaseFailure& failure) {
    // This lock mode conflicts with itself and with writes to the table, while plain reads go on,
    // and it lasts until the transaction ends. The pools have to be read after it is granted: a
    // list read earlier could lack a pool another station was just adding.
    if (!server.Query("LOCK TABLE serial_pools IN SHARE ROW EXCLUSIVE MODE", {}, failure.why)) return false;
    const auto pools = ServerPools(server, failure.why);
    if (!pools) return false;
    // Another station may have made the same pool while this one waited for the lock. A lease then
    // uses that pool.
    if (!onPurpose && Named(*pools, request.pool)) return true;
    failure.why = NewPoolProblem(*pools, otherSources, request, "the line's database", onPurpose);
    if (!failure.why.empty()) {
        failure.poolRefused = true;
        return false;
    }
    // The query takes bare character pointers, so these strings need names of their own to outlive
    // the call.
    const std::string start = std::to_string(request.start), increment = std::to_string(request.increment);
    return server
        .Query("INSERT INTO serial_pools (name, part, start, increment, next) VALUES ($1, $2, $3, $4, $3)",
               {request.pool.c_str(), request.part.c_str(), start.c_str(), increment.c_str()}, failure.why)
        .has_value();
}

// Writes the station's own record of a block, from which its chips are numbered. ?7 fills both
// first_number and next, so nothing is spent yet. told starts at 1 because the pool's database
// already knows the lease is open; it drops to 0 when an end has to be reported.
bool StoreStationCopy(SqliteConnection& station, const std::string& source, const PoolRequest& request,
                      const PoolLease& lease, std::string& error) {
    SqliteStatement insert(station,
                           "INSERT INTO station_leases (lease_id, source, pool, station, part, increment, first_number, "
                           "past_last, next, state, told) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?7, 'open', 1)");
    insert.Bind(1, lease.id);
    insert.Bind(2, source);
    insert.Bind(3, request.pool);
    insert.Bind(4, request.station);
    insert.Bind(5, request.part);
    insert.Bind(6, static_cast<std::int64_t>(request.increment));
    insert.Bind(7, static_cast<std::int64_t>(lease.first));
    insert.Bind(8, static_cast<std::int64_t>(lease.pastLast));
    if (insert.Step() == SQLITE_DONE) return true;
    error = station.lastError();
    return false;
}

PoolLease NewLease(const PoolRequest& request, const Block& block) {
    PoolLease lease;
    // LeaseInFile uses this id for both of its rows. LeaseBlock replaces it with the one its
    // server row already carries.
    lease.id = NewUuid();
    lease.pool = request.pool;
    lease.station = request.station;
    lease.part = request.part;
    lease.increment = request.increment;
    lease.first = block.first;
    lease.pastLast = block.pastLast;
    lease.next = block.first;
    lease.state = "open";
    return lease;
}

// The pool in the station's own file: pool, lease and the station's copy in one transaction.
std::optional<PoolLease> LeaseInFile(SqliteConnection& station, const PoolRequest& request, LeaseFailure& failure) {
    // The write lock is taken before the pool is read. If two processes could read the same next
    // number before either moved it, both would lease the same block.
    ImmediateTransaction transaction(station);
    if (!transaction.begun()) {
        failure.why = transaction.error();
        return std::nullopt;
    }
    if (!MakeFilePool(station, request, false, failure)) return std::nullopt;
    SqliteStatement read(station, "SELECT part, increment, next FROM serial_pools WHERE name = ?1");
    read.Bind(1, request.pool);
    if (read.Step() != SQLITE_ROW) {
        failure.why = station.lastError();
        return std::nullopt;
    }
    const PoolRow row{read.Text(0).value_or(""), static_cast<std::uint64_t>(read.Integer(1)),
                      static_cast<std::uint64_t>(read.Integer(2))};
    const std::optional<Block> block = PlanBlock(row, request, failure.why);
    if (!block) return std::nullopt;
    const PoolLease lease = NewLease(request, *block);
    // The next lease begins where this block ends: a block of 5 from 10 stepping by 2 holds 10,
    // 12, 14, 16 and 18, and leaves the pool at 20.
    SqliteStatement move(station, "UPDATE serial_pools SET next = ?2 WHERE name = ?1");
    move.Bind(1, request.pool);
    move.Bind(2, static_cast<std::int64_t>(block->pastLast));
    const std::string insertSql = std::string("INSERT INTO serial_leases (lease_id, pool, station, first_number, "
                                              "past_last, state, leased_utc) VALUES (?1, ?2, ?3, ?4, ?5, 'open', ") +
                                  kUtcNowSqlite + ")";
    SqliteStatement leased(station, insertSql.c_str());
    leased.Bind(1, lease.id);
    leased.Bind(2, request.pool);
    leased.Bind(3, request.station);
    leased.Bind(4, static_cast<std::int64_t>(block->first));
    leased.Bind(5, static_cast<std::int64_t>(block->pastLast));
    // The lease row is tried only if the pool was moved. Neither counts before the commit below,
    // so a failure here gives no block.
    if (move.Step() != SQLITE_DONE || leased.Step() != SQLITE_DONE) {
        failure.why = station.lastError();
        return std::nullopt;
    }
    // The empty source marks the copy as coming from this file's own pool. The commit comes last,
    // so pool, lease and copy appear together or not at all.
    if (!StoreStationCopy(station, "", request, lease, failure.why) || !transaction.Commit(failure.why)) return std::nullopt;
    return lease;
}

// A block from the server that overlaps one this station file holds of the pool (from any
// database, any station, spent or not) means the pool went back there: a restore from a
// backup, a replica behind. Its numbers may be on chips already: why it is not used, or empty.
std::string HeldBlockOverlapping(SqliteConnection& station, const std::string& pool, const Block& block) {
    // Two half-open blocks overlap when each begins before the other ends. Against a held block
    // 100 to 200, a new one 200 to 300 only touches, as 200 > 200 is false, while 150 to 250
    // overlaps. The state is not looked at because spent and returned blocks may have put numbers
    // on chips too.
    SqliteStatement held(station, "SELECT first_number, past_last, source FROM station_leases WHERE pool = ?1 AND "
                                  "first_number < ?3 AND past_last > ?2 ORDER BY first_number LIMIT 1");
    held.Bind(1, pool);
    held.Bind(2, static_cast<std::int64_t>(block.first));
    held.Bind(3, static_cast<std::int64_t>(block.pastLast));
    if (held.Step() != SQLITE_ROW) return {};
    return "the line's database leased block " + Hex(block.first) + " up to (not including) " + Hex(block.pastLast) +
           " of pool \"" + pool + "\", but this station file holds block " + Hex(static_cast<std::uint64_t>(held.Integer(0))) +
           " up to " + Hex(static_cast<std::uint64_t>(held.Integer(1))) + " kept in " + SourceText(held.Text(2).value_or("")) +
           ": the pool went back on the server (restored from a backup, or a replica behind). The new block stays "
           "leased there, unused; move the pool's next number past every number given before programming on";
}

bool EnsureConnected(PgConnection& server, const std::string& uri, std::string& error) {
    if (server.connected()) return true;
    // A lost connection is closed before a new one is opened. The connection counts as ready only
    // when the tables are migrated as well; if that fails it is closed again, so that the next
    // call does not take it for a usable one.
    server.Close();
    if (server.Connect(uri, error) && MigrateLineDatabase(server, error)) return true;
    server.Close();
    return false;
}

// The server's part: the pool (made on first use) locked, moved past the block, and the
// lease row, in one transaction.
std::optional<Block> LeaseOnServer(PgConnection& server, const PoolRequest& request, const std::string& leaseId,
                                   const std::vector<std::string>& otherSources, LeaseFailure& failure) {
    PgTransaction transaction(server);
    if (!transaction.begun()) {
        failure.why = transaction.error();
        return std::nullopt;
    }
    // FOR UPDATE makes a second station wait here until the first has committed, and it then reads
    // the next number the first one left.
    const char* const lockPool = "SELECT part, increment, next FROM serial_pools WHERE name = $1 FOR UPDATE";
    auto pool = server.Query(lockPool, {request.pool.c_str()}, failure.why);
    // A pool that does not exist yet has no row to lock. It is made first and then selected again,
    // so the block is planned from a locked row in this case too, even if another station made the
    // pool meanwhile.
    if (pool && PQntuples(pool->get()) == 0) {
        if (!MakeServerPool(server, request, otherSources, false, failure)) return std::nullopt;
        pool = server.Query(lockPool, {request.pool.c_str()}, failure.why);
    }
    if (!pool) return std::nullopt;
    // Only a view into the result that pool owns, so pool must stay in scope while the row is
    // read.
    PGresult* result = pool->get();
    if (PQntuples(result) == 0) {
        failure.why = "pool \"" + request.pool + "\" is not in the line's database";
        return std::nullopt;
    }
    const PoolRow row{PQgetvalue(result, 0, 0), PgNumber(result, 0, 1), PgNumber(result, 0, 2)};
    const std::optional<Block> block = PlanBlock(row, request, failure.why);
    if (!block) return std::nullopt;
    // Kept as named strings because the queries below hold only pointers to them.
    const std::string first = std::to_string(block->first), pastLast = std::to_string(block->pastLast);
    // Each step runs only if the one before it worked, with the commit last. If the answer to the
    // commit is lost, the server may hold a lease the station never learns of: those numbers are
    // skipped, not given twice.
    if (!server.Query("UPDATE serial_pools SET next = $2 WHERE name = $1", {request.pool.c_str(), pastLast.c_str()},
                      failure.why) ||
        !server.Query("INSERT INTO serial_leases (lease_id, pool, station, first_number, past_last, state, leased_utc) "
                      "VALUES ($1, $2, $3, $4, $5, 'open', now())",
                      {leaseId.c_str(), request.pool.c_str(), request.station.c_str(), first.c_str(), pastLast.c_str()},
                      failure.why) ||
        !transaction.Commit(failure.why))
        return std::nullopt;
    return block;
}

// Reads by position, 0 to 8, in the order of kLeaseColumns; a column added or moved there must be
// changed here as well.
PoolLease LeaseFromRow(const SqliteStatement& row) {
    PoolLease lease;
    lease.id = row.Text(0).value_or("");
    lease.pool = row.Text(1).value_or("");
    lease.station = row.Text(2).value_or("");
    lease.part = row.Text(3).value_or("");
    lease.increment = static_cast<std::uint64_t>(row.Integer(4));
    lease.first = static_cast<std::uint64_t>(row.Integer(5));
    lease.pastLast = static_cast<std::uint64_t>(row.Integer(6));
    lease.next = static_cast<std::uint64_t>(row.Integer(7));
    lease.state = row.Text(8).value_or("");
    return lease;
}

constexpr const char* kLeaseColumns =
    "lease_id, pool, station, part, increment, first_number, past_last, next, state";

// The lease rows in the pool's database follow the station's copies that ended.
bool TellServerEnded(SqliteConnection& station, PgConnection& server, const std::string& serverUri, std::string& error) {
    // Takes the ended copies of every pool and station name in this file that came from this
    // server, not just the caller's pool.
    SqliteStatement untold(station, "SELECT lease_id, state, next FROM station_leases WHERE source = ?1 AND told = 0");
    untold.Bind(1, serverUri);
    SqliteStatement told(station, "UPDATE station_leases SET told = 1 WHERE lease_id = ?1");
    while (untold.Step() == SQLITE_ROW) {
        const std::string id = untold.Text(0).value_or(""), state = untold.Text(1).value_or("");
        const std::string next = std::to_string(untold.Integer(2));
        // Only a lease still open on the server is changed, so repeating the call does no harm and
        // a lease released there stays released. skipped_from is set for a returned block only:
        // block 100 to 200 given back with next at 140 records 140, and a spent one records null.
        if (!server.Query("UPDATE serial_leases SET state = $2, ended_utc = now(), skipped_from = CASE WHEN $2 = "
                          "'returned' THEN $3::bigint END WHERE lease_id = $1 AND state = 'open'",
                          {id.c_str(), state.c_str(), next.c_str()}, error))
            return false;
        // Marked only after the server has taken the change. If the program stops in between, the
        // copy is simply told again next time.
        told.Bind(1, id);
        told.Step();
        told.Reset();
    }
    return true;
}

std::optional<std::vector<PoolLease>> EndStationCopies(SqliteConnection& station, const std::string& source,
                                                       const std::string& pool, const std::string& stationName,
                                                       std::string& error) {
    ImmediateTransaction transaction(station);
    if (!transaction.begun()) {
        error = transaction.error();
        return std::nullopt;
    }
    // Read inside the transaction, so no chip can spend a number between reading next and ending
    // the block; next is what goes into skipped_from.
    std::vector<PoolLease> returned = StationLeases(station, source, pool, stationName, true);
    // told = 0 leaves a note in the file that the server still has to hear of it, which survives a
    // restart.
    SqliteStatement end(station, "UPDATE station_leases SET state = 'returned', told = 0 WHERE lease_id = ?1");
    const std::string fileLeaseSql = std::string("UPDATE serial_leases SET state = 'returned', ended_utc = ") +
                                     kUtcNowSqlite + ", skipped_from = ?2 WHERE lease_id = ?1 AND state = 'open'";
    SqliteStatement fileLease(station, fileLeaseSql.c_str());
    for (const PoolLease& lease : returned) {
        end.Bind(1, lease.id);
        if (end.Step() != SQLITE_DONE) {
            error = station.lastError();
            return std::nullopt;
        }
        // SQLite needs a statement reset before it can be bound again for the next lease.
        end.Reset();
        if (!source.empty()) continue;
        // The pool is in this file: its lease row ends in the same transaction.
        fileLease.Bind(1, lease.id);
        fileLease.Bind(2, static_cast<std::int64_t>(lease.next));
        if (fileLease.Step() != SQLITE_DONE) {
            error = station.lastError();
            return std::nullopt;
        }
        fileLease.Reset();
    }
    // With the pool in this file, both records of the lease have just ended together, so no one is
    // left to tell.
    if (source.empty() && !station.Execute("UPDATE station_leases SET told = 1 WHERE source = '' AND told = 0", error))
        return std::nullopt;
    if (!transaction.Commit(error)) return std::nullopt;
    return returned;
}

}  // namespace

// With a server only its database is used and file may be null; without one, file must be given.
// Unlike a lease, this refuses a pool that exists already.
bool CreatePool(SqliteConnection* file, PgConnection* server, const PoolRequest& request, LeaseFailure& failure) {
    failure = {};
    if (server) {
        PgTransaction transaction(*server);
        if (!transaction.begun()) {
            failure.why = transaction.error();
            return false;
        }
        // No station file is read here, so there are no other sources to compare with.
        if (!MakeServerPool(*server, request, {}, true, failure)) return false;
        return transaction.Commit(failure.why);
    }
    ImmediateTransaction transaction(*file);
    if (!transaction.begun()) {
        failure.why = transaction.error();
        return false;
    }
    return MakeFilePool(*file, request, true, failure) && transaction.Commit(failure.why);
}

std::optional<PoolLease> LeaseBlock(SqliteConnection& station, PgConnection* server, const std::string& serverUri,
                                    const PoolRequest& request, LeaseFailure& failure) {
    failure = {};
    if (!server) return LeaseInFile(station, request, failure);
    if (!EnsureConnected(*server, serverUri, failure.why)) {
        failure.why = OneLine(failure.why);
        // Separates a server that cannot be reached from a refusal by one that answered; NoNumber
        // words its message by this flag.
        failure.unreachable = true;
        return std::nullopt;
    }
    // The id is made before the server is asked, so that the server's row and the station's copy
    // carry the same one. TellServerEnded and SyncLeases match the two by it.
    const std::string leaseId = NewUuid();
    const std::optional<Block> block =
        LeaseOnServer(*server, request, leaseId, OtherSourcesOf(station, request.pool, serverUri), failure);
    if (!block) {
        failure.why = OneLine(failure.why);
        // The connection is asked only after the failure: a refusal leaves it open for the next
        // request, while a lost one is closed so that EnsureConnected starts afresh.
        failure.unreachable = !server->connected();
        if (failure.unreachable) server->Close();
        return std::nullopt;
    }
    // This has to run before the copy is stored, or the new block would be found overlapping
    // itself.
    if (failure.why = HeldBlockOverlapping(station, request.pool, *block); !failure.why.empty()) return std::nullopt;
    PoolLease lease = NewLease(request, *block);
    lease.id = leaseId;
    // The copy follows the server's commit. A failure here wastes the block, whereas a copy stored
    // first could number chips from a block the server never recorded and might lease to someone
    // else.
    if (!StoreStationCopy(station, serverUri, request, lease, failure.why)) {
        failure.why = "the block " + Hex(block->first) + " .. was leased but cannot be kept in the station file (it is "
                      "skipped): " + failure.why;
        return std::nullopt;
    }
    return lease;
}

std::vector<PoolLease> StationLeases(SqliteConnection& station, const std::string& source, const std::string& pool,
                                     const std::string& stationName, bool openOnly) {
    // The order by first number makes CurrentLease use the lowest block first.
    const std::string sql = std::string("SELECT ") + kLeaseColumns +
                            " FROM station_leases WHERE source = ?1 AND pool = ?2 AND station = ?3" +
                            (openOnly ? " AND state = 'open'" : "") + " ORDER BY first_number";
    SqliteStatement query(station, sql.c_str());
    query.Bind(1, source);
    query.Bind(2, pool);
    query.Bind(3, stationName);
    std::vector<PoolLease> leases;
    while (query.Step() == SQLITE_ROW) leases.push_back(LeaseFromRow(query));
    return leases;
}

bool SyncLeases(SqliteConnection& station, PgConnection& server, const std::string& serverUri, const std::string& pool,
                const std::string& stationName, std::vector<PoolLease>& released, std::string& error) {
    if (!EnsureConnected(server, serverUri, error)) {
        error = OneLine(error);
        return false;
    }
    // Ends the station already knows of go out first; only then is the server asked which leases
    // were released there.
    if (!TellServerEnded(station, server, serverUri, error)) {
        if (!server.connected()) server.Close();
        return false;
    }
    // Leases are released on the server by ReleaseLeases, which does not reach a station's file.
    // Until this query runs, the station goes on spending from its copy.
    const auto ended = server.Query("SELECT lease_id FROM serial_leases WHERE pool = $1 AND station = $2 AND state = "
                                    "'released'",
                                    {pool.c_str(), stationName.c_str()}, error);
    if (!ended) {
        if (!server.connected()) server.Close();
        return false;
    }
    SqliteStatement stop(station, "UPDATE station_leases SET state = 'released' WHERE lease_id = ?1 AND source = ?2 AND "
                                  "state = 'open'");
    // The open copies are all read into a vector beforehand, so the updates in the loop do not
    // disturb the reading.
    for (const PoolLease& lease : StationLeases(station, serverUri, pool, stationName, true)) {
        for (int i = 0; i < PQntuples(ended->get()); ++i) {
            if (lease.id != PQgetvalue(ended->get(), i, 0)) continue;
            stop.Bind(1, lease.id);
            stop.Bind(2, serverUri);
            // Only copies that were stopped now are added, and released is not cleared first. The
            // entries were read before the update, so their state still says open.
            if (stop.Step() == SQLITE_DONE) released.push_back(lease);
            stop.Reset();
        }
    }
    return true;
}

std::optional<std::vector<PoolLease>> ReturnLeases(SqliteConnection& station, PgConnection* server,
                                                   const std::string& serverUri, const std::string& pool,
                                                   const std::string& stationName, std::string& error) {
    // The station stops using its blocks before the server hears of it. The other way round, the
    // server could count a block as returned while chips here still took numbers from it.
    auto returned = EndStationCopies(station, server ? serverUri : std::string(), pool, stationName, error);
    // For a pool in the station file the work is done, as its lease rows ended in the same
    // transaction.
    if (!returned || !server) return returned;
    // Copies given back earlier while the server was away are told now too.
    if (!EnsureConnected(*server, serverUri, error) || !TellServerEnded(station, *server, serverUri, error)) {
        error = "the station no longer uses the block(s), but the line database did not hear of it (" + error +
                "); give them back again once it answers";
        // The copies stay ended although no list is returned. A later call sends what is still
        // untold, and its list holds only blocks that were open at that time.
        return std::nullopt;
    }
    return returned;
}

std::optional<int> ReleaseLeases(SqliteConnection* file, PgConnection* server, const std::string& pool,
                                 const std::string& stationName, std::string& error) {
    if (server) {
        // Each open lease of this station name in the pool is ended on the server, without the
        // station being asked.
        const auto ended = server->Query("UPDATE serial_leases SET state = 'released', ended_utc = now() WHERE pool = $1 "
                                         "AND station = $2 AND state = 'open'",
                                         {pool.c_str(), stationName.c_str()}, error);
        if (!ended) return std::nullopt;
        // libpq gives the number of changed rows as text; 0 means the station held no open lease,
        // which is not an error.
        return std::atoi(PQcmdTuples(ended->get()));
    }
    ImmediateTransaction transaction(*file);
    if (!transaction.begun()) {
        error = transaction.error();
        return std::nullopt;
    }
    const std::string sql = std::string("UPDATE serial_leases SET state = 'released', ended_utc = ") + kUtcNowSqlite +
                            " WHERE pool = ?1 AND station = ?2 AND state = 'open'";
    SqliteStatement release(*file, sql.c_str());
    release.Bind(1, pool);
    release.Bind(2, stationName);
    if (release.Step() != SQLITE_DONE) {
        error = file->lastError();
        return std::nullopt;
    }
    // sqlite3_changes speaks of the latest finished change, so it is read before the next update
    // replaces the count.
    const int count = sqlite3_changes(file->handle());
    // The station's copies in this same file stop at once.
    SqliteStatement stop(*file, "UPDATE station_leases SET state = 'released' WHERE source = '' AND pool = ?1 AND "
                                "station = ?2 AND state = 'open'");
    stop.Bind(1, pool);
    stop.Bind(2, stationName);
    if (stop.Step() != SQLITE_DONE) {
        error = file->lastError();
        return std::nullopt;
    }
    if (!transaction.Commit(error)) return std::nullopt;
    return count;
}

std::optional<std::vector<std::string>> DescribePools(SqliteConnection* file, PgConnection* server, std::string& error) {
    std::vector<std::string> lines;
    // Both kinds of database go through these two formatters, so the listing reads the same
    // whichever holds the pools.
    const auto poolLine = [](const std::string& name, const std::string& part, std::uint64_t start, std::uint64_t increment,
                             std::uint64_t next) {
        return Printf("pool \"%s\" part %s start %s increment %llu next %s", name.c_str(), part.c_str(), Hex(start).c_str(),
                      static_cast<unsigned long long>(increment),
                      next > kLastSerialNumber ? "none (used up)" : Hex(next).c_str());
    };
    const auto leaseLine = [](const std::string& pool, const std::string& station, std::uint64_t first,
                              std::uint64_t pastLast, const std::string& since) {
        return Printf("  lease of \"%s\" held by %s: %s up to (not including) %s since %s", pool.c_str(), station.c_str(),
                      Hex(first).c_str(), Hex(pastLast).c_str(), since.c_str());
    };
    if (server) {
        const auto pools = server->Query("SELECT name, part, start, increment, next FROM serial_pools ORDER BY name", {}, error);
        // Runs only if the pools were read, so the single test of leases below covers a failure of
        // either query.
        const auto leases = pools ? server->Query("SELECT pool, station, first_number, past_last, leased_utc FROM "
                                                  "serial_leases WHERE state = 'open' ORDER BY pool, first_number",
                                                  {}, error)
                                  : std::nullopt;
        if (!leases) return std::nullopt;
        for (int i = 0; i < PQntuples(pools->get()); ++i)
            lines.push_back(poolLine(PQgetvalue(pools->get(), i, 0), PQgetvalue(pools->get(), i, 1),
                                     PgNumber(pools->get(), i, 2), PgNumber(pools->get(), i, 3), PgNumber(pools->get(), i, 4)));
        for (int i = 0; i < PQntuples(leases->get()); ++i)
            lines.push_back(leaseLine(PQgetvalue(leases->get(), i, 0), PQgetvalue(leases->get(), i, 1),
                                      PgNumber(leases->get(), i, 2), PgNumber(leases->get(), i, 3),
                                      PQgetvalue(leases->get(), i, 4)));
        return lines;
    }
    SqliteStatement pools(*file, "SELECT name, part, start, increment, next FROM serial_pools ORDER BY name");
    while (pools.Step() == SQLITE_ROW)
        lines.push_back(poolLine(pools.Text(0).value_or(""), pools.Text(1).value_or(""),
                                 static_cast<std::uint64_t>(pools.Integer(2)), static_cast<std::uint64_t>(pools.Integer(3)),
                                 static_cast<std::uint64_t>(pools.Integer(4))));
    SqliteStatement leases(*file, "SELECT pool, station, first_number, past_last, leased_utc FROM serial_leases WHERE "
                                  "state = 'open' ORDER BY pool, first_number");
    while (leases.Step() == SQLITE_ROW)
        lines.push_back(leaseLine(leases.Text(0).value_or(""), leases.Text(1).value_or(""),
                                  static_cast<std::uint64_t>(leases.Integer(2)),
                                  static_cast<std::uint64_t>(leases.Integer(3)), leases.Text(4).value_or("")));
    return lines;
}

// --- the station's numbers from its blocks ---

std::optional<PoolLease> PooledSerialNumbers::CurrentLease() {
    // The lowest open block with numbers left is finished before a later one is begun. The result
    // is a copy of the row, which another process may change afterwards; Keep therefore reads it
    // again under the lock.
    for (PoolLease& lease : StationLeases(station_, source_, request_.pool, request_.station, true))
        if (lease.next < lease.pastLast) return lease;
    return std::nullopt;
}

std::optional<std::uint64_t> PooledSerialNumbers::Refresh() {
    const std::optional<PoolLease> lease = CurrentLease();
    if (!lease) return std::nullopt;
    // The cast loses nothing while next moves in whole steps, as PlanBlock ends each block with a
    // number no higher than 0xFFFFFFFF.
    if (show) show(static_cast<std::uint32_t>(lease->next));
    return lease->next;
}

std::string PooledSerialNumbers::NoNumber() {
    // The reasons are tried from the most to the least specific: server away, another failure, and
    // last a lease that has not arrived yet. refusedUnreachable_ remembers that a chip was refused
    // because the server was away.
    if (failure_.unreachable) {
        refusedUnreachable_ = true;
        return "Line database unreachable: " + failure_.why + "; the numbers this station leased from pool \"" +
               request_.pool + "\" are used up";
    }
    if (!failure_.why.empty()) return "serial pool: " + failure_.why;
    return "serial pool \"" + request_.pool + "\": no block of numbers in hand yet (the next is being leased)";
}

// A block leased by the caller at once (the station file's own pool) serves this chip.
bool PooledSerialNumbers::NumberInHand() {
    if (Refresh()) return true;
    // The callback may lease at once or only start a lease. The second look finds a number in the
    // first case, and in the second this chip is refused.
    if (wantBlock) wantBlock();
    return Refresh().has_value();
}

SerialNumberGrant PooledSerialNumbers::take(int channel) {
    // Refresh, called in here, passes the block's next number to show before host_ is asked for
    // one, so that the host counts from the leased block.
    if (!NumberInHand()) return {std::nullopt, NoNumber()};
    return host_.take(channel);
}

std::string PooledSerialNumbers::spendThrough(std::uint32_t first, std::uint64_t next) {
    if (!NumberInHand()) return NoNumber();
    return host_.spendThrough(first, next);
}

std::string PooledSerialNumbers::catchUp() { return NumberInHand() ? std::string() : NoNumber(); }

bool PooledSerialNumbers::usedUp() const { return host_.usedUp(); }

// Records that the numbers from number up to, not including, next are spent, and returns an empty
// string or the reason it could not. The checks run against the lease as the file holds it now,
// inside one transaction, since another process may have released or returned the block after its
// number was shown.
std::string PooledSerialNumbers::Keep(std::uint32_t number, std::uint64_t next) {
    std::string error;
    ImmediateTransaction transaction(station_);
    if (!transaction.begun()) return "the station file cannot keep the serial number: " + transaction.error();
    const std::optional<PoolLease> lease = CurrentLease();
    if (!lease) return NoNumber();
    // The block may have been leased for an earlier project that used the same pool name.
    if (lease->part != request_.part || lease->increment != request_.increment)
        return Printf("the block of pool \"%s\" this station holds numbers part %s stepping by %llu; this project is part "
                      "%s stepping by %u",
                      request_.pool.c_str(), lease->part.c_str(), static_cast<unsigned long long>(lease->increment),
                      request_.part.c_str(), request_.increment);
    // Only the block's own next number may be spent. A lower one may be on a chip already, and a
    // higher one would leave a gap that no record explains.
    if (number != lease->next)
        return Printf("serial number 0x%08X is not the next of the leased block (%s)", number, Hex(lease->next).c_str());
    // A spend counted from a number the block has passed would hand its numbers out again.
    if (next < lease->next)
        return Printf("the numbers up to %s lie behind the leased block's next number %s: numbers never go back",
                      Hex(next).c_str(), Hex(lease->next).c_str());
    // next may equal pastLast. In a block 100 to 110 stepping by 1, spending 100 with next 105
    // uses five numbers, next 110 uses up the block, and 111 is refused.
    if (next > lease->pastLast)
        return Printf("the numbers up to %s reach past the leased block, which ends before %s", Hex(next).c_str(),
                      Hex(lease->pastLast).c_str());
    // Reaching past_last also turns the state to spent and told to 0, so that the server hears of
    // it later; any smaller next leaves both as they were.
    SqliteStatement spend(station_, "UPDATE station_leases SET next = ?2, state = CASE WHEN ?2 >= past_last THEN 'spent' "
                                    "ELSE state END, told = CASE WHEN ?2 >= past_last THEN 0 ELSE told END WHERE "
                                    "lease_id = ?1");
    spend.Bind(1, lease->id);
    spend.Bind(2, static_cast<std::int64_t>(next));
    if (spend.Step() != SQLITE_DONE) return "the station file cannot keep the serial number: " + station_.lastError();
    // The pool in this same file: its lease ends with the last number spent.
    if (source_.empty() && next >= lease->pastLast) {
        const std::string sql = std::string("UPDATE serial_leases SET state = 'spent', ended_utc = ") + kUtcNowSqlite +
                                " WHERE lease_id = ?1 AND state = 'open'";
        SqliteStatement ended(station_, sql.c_str());
        ended.Bind(1, lease->id);
        if (ended.Step() != SQLITE_DONE) return "the station file cannot keep the serial number: " + station_.lastError();
        // Both records are in this file and have just ended together, so the copy needs no report
        // and told goes back to 1.
        SqliteStatement told(station_, "UPDATE station_leases SET told = 1 WHERE lease_id = ?1");
        told.Bind(1, lease->id);
        told.Step();
    }
    if (!transaction.Commit(error)) return "the station file cannot keep the serial number: " + error;
    // Counted only once the number is committed. The request for more comes after the commit too,
    // because wantBlock may lease from this same file, and LeaseInFile begins a transaction of its
    // own.
    ++spent_;
    AskWhenLow();
    return {};
}

std::uint64_t NumbersLeft(SqliteConnection& station, const std::string& source, const std::string& pool,
                          const std::string& stationName) {
    std::uint64_t left = 0;
    // Open blocks only: what was left in a returned or released block is no longer this station's
    // to use.
    for (const PoolLease& lease : StationLeases(station, source, pool, stationName, true)) left += lease.left();
    return left;
}

void PooledSerialNumbers::AskWhenLow() {
    const std::uint64_t left = NumbersLeft(station_, source_, request_.pool, request_.station);
    // Asks when half a block or less is left: with a count of 100, 50 left asks (100 <= 100) and
    // 51 does not (102). Doubling left avoids rounding an odd count. The question is repeated
    // after each further spend while the stock stays low, so wantBlock must cope with being called
    // again before a block has arrived.
    if (left * 2 <= static_cast<std::uint64_t>(request_.count) && wantBlock) wantBlock();
}

}  // namespace tavrel
