#pragma once
// A line's serial numbers from a pool in the chips' database. A station leases a block of
// the pool's numbers (the pool made at the project's start value on first use): on the
// line's PostgreSQL server in one transaction that moves the pool past the block, or in
// the station's own SQLite file under its write lock. The station keeps its own copy of
// each block it holds and moves that copy's next number, synced, before a chip takes one:
// numbers may be skipped (a block given back, a power cut between the spend and the
// chip), never given twice. A lease never runs out by time; its station gives back the
// rest, or an operator releases it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/serial_number_source.h"

namespace tavrel {

class PgConnection;
class SqliteConnection;
class StationSerialNumbers;

// What a station asks of a pool.
struct PoolRequest {
    std::string pool;
    std::string station;
    std::string part;
    std::uint32_t start = 0;      // the pool's first number, when it is made now
    std::uint32_t increment = 1;  // a pool has one; a project stepping otherwise is refused
    std::int64_t count = 32;      // numbers per block
    bool startChosen = false;     // pool create: the start was given, not the project's
};

// A block as the station holds it.
struct PoolLease {
    std::string id;
    std::string pool;
    std::string station;
    std::string part;
    std::uint64_t increment = 1;
    std::uint64_t first = 0;
    std::uint64_t pastLast = 0;  // first + numbers * increment
    std::uint64_t next = 0;      // the next number to spend; pastLast when all are spent
    std::string state;           // open, spent, returned, released
    std::uint64_t left() const { return next >= pastLast ? 0 : (pastLast - next) / increment; }
};

// Why a lease could not be had, and whether the server could not be reached (a refusal
// by the pool itself, such as another part, is no outage).
struct LeaseFailure {
    std::string why;
    bool unreachable = false;
    // The pool named may not be made in this database (another pool of the part, a name
    // that differs only in case, the line server's pool named in a station file): a
    // setup fault, nothing was made.
    bool poolRefused = false;
};

// Makes a pool on purpose (at the request's part, start and increment): the first of a
// line, or a second pool for one part. Refused, nothing made, when the name is there
// already, differs only in case from a pool's there, or (in a station file) names a pool
// this file holds blocks of from a line server. Pools of one part share its numbers: a
// second one needs a start chosen, at or past every other pool of the part's next number.
bool CreatePool(SqliteConnection* file, PgConnection* server, const PoolRequest& request, LeaseFailure& failure);

// Leases a block and keeps the station's copy in `station` (its file). With `server` the
// pool is the line's (connected here when it is not); without, the pool is in the station
// file and the lease and its copy are one transaction. The station's copy of a server's
// lease is written after the server's commit: a crash between them skips the block. A
// pool not there yet is made at the request's start value, unless CreatePool would
// refuse its name or the database holds another pool of the part.
std::optional<PoolLease> LeaseBlock(SqliteConnection& station, PgConnection* server, const std::string& serverUri,
                                    const PoolRequest& request, LeaseFailure& failure);

// The station's copies of a pool's blocks, in the order leased; `openOnly` leaves out
// those spent, given back or released. `source` is the server's URI, empty for the file's
// own pool.
std::vector<PoolLease> StationLeases(SqliteConnection& station, const std::string& source, const std::string& pool,
                                     const std::string& stationName, bool openOnly);
// The numbers still to spend in the station's open blocks of the pool.
std::uint64_t NumbersLeft(SqliteConnection& station, const std::string& source, const std::string& pool,
                          const std::string& stationName);

// Gives back the rest of every open block the station holds of the pool: its copy ends
// first (nothing more is spent from it), then the pool's lease row records the numbers
// from its next on as skipped. A server that does not answer hears of it at the next
// return. The blocks given back, or nothing with why.
std::optional<std::vector<PoolLease>> ReturnLeases(SqliteConnection& station, PgConnection* server,
                                                   const std::string& serverUri, const std::string& pool,
                                                   const std::string& stationName, std::string& error);

// With the line's server: the station's copies follow it (a lease an operator released is
// used no more, each named in `released`), and the server hears of blocks the station
// spent or gave back while it was away. False with why when it cannot be reached.
bool SyncLeases(SqliteConnection& station, PgConnection& server, const std::string& serverUri, const std::string& pool,
                const std::string& stationName, std::vector<PoolLease>& released, std::string& error);

// An operator ends another station's open leases of the pool (in the pool's database:
// the server, or a station file); how many ended, or nothing with why.
std::optional<int> ReleaseLeases(SqliteConnection* file, PgConnection* server, const std::string& pool,
                                 const std::string& stationName, std::string& error);

// The pools and their open leases, as lines of text.
std::optional<std::vector<std::string>> DescribePools(SqliteConnection* file, PgConnection* server, std::string& error);

// The station's serial numbers taken from a pool: the host's running number (which the
// engine and the window use) is set to the pool's next before each chip takes one, and the
// spend is kept in the station's copy first. A block half spent asks for the next in the
// background (the caller's `wantBlock`); with none left in hand, chips are refused with
// why (the line's database unreachable, the pool used up).
class PooledSerialNumbers final : public SerialNumberSource {
public:
    PooledSerialNumbers(StationSerialNumbers& host, SqliteConnection& station, std::string source, PoolRequest request)
        : host_(host), station_(station), source_(std::move(source)), request_(std::move(request)) {}

    SerialNumberGrant take(int channel) override;
    std::string spendThrough(std::uint32_t first, std::uint64_t next) override;
    std::string catchUp() override;
    bool usedUp() const override;

    // The host's hook: the spend of `number` .. before `next`, kept in the block's copy.
    std::string Keep(std::uint32_t number, std::uint64_t next);
    // The next number in hand, shown as the host's (through `show`); nothing when none is.
    std::optional<std::uint64_t> Refresh();
    // Why no block can be had now (set by whoever leases), for the refusal; empty when
    // the last lease succeeded.
    void setLeaseFailure(const LeaseFailure& failure) { failure_ = failure; }
    const LeaseFailure& leaseFailure() const { return failure_; }
    const PoolRequest& request() const { return request_; }
    // A number was spent from a block (and so a chip took one).
    bool anySpent() const { return spent_ > 0; }
    // A chip was refused for want of a block while the server was away.
    bool refusedUnreachable() const { return refusedUnreachable_; }

    // Makes `next` the host's next number (the front end's edit follows).
    std::function<void(std::uint32_t next)> show;
    // Numbers in hand fell to half a block or fewer: lease the next one.
    std::function<void()> wantBlock;

private:
    std::optional<PoolLease> CurrentLease();
    bool NumberInHand();
    std::string NoNumber();
    void AskWhenLow();

    StationSerialNumbers& host_;
    SqliteConnection& station_;
    const std::string source_;
    const PoolRequest request_;
    LeaseFailure failure_;
    int spent_ = 0;
    bool refusedUnreachable_ = false;
};

}  // namespace tavrel
