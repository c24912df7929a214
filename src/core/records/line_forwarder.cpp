#include "records/line_forwarder.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "records/chip_row_values.h"
#include "records/pg_connection.h"
#include "records/sqlite_connection.h"

namespace tavrel {
namespace {

// Rows per server transaction: few round trips, and a short hold on the server's locks.
constexpr int kBatchRows = 100;

struct WaitingRow {
    std::int64_t seq = 0;
    ChipRowValues values;
};

std::vector<WaitingRow> OldestWaiting(SqliteConnection& outbox) {
    // Joined on row_id alone, every column named is the chip's.
    const std::string sql = "SELECT seq, " + ChipColumnList() + " FROM outbox JOIN chips USING (row_id) ORDER BY seq LIMIT " +
                            std::to_string(kBatchRows);
    SqliteStatement query(outbox, sql.c_str());
    std::vector<WaitingRow> rows;
    while (query.Step() == SQLITE_ROW) {
        WaitingRow row;
        row.seq = query.Integer(0);
        for (std::size_t i = 0; i < kChipColumnCount; ++i) row.values[i] = query.Text(static_cast<int>(i + 1));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::int64_t CountWaiting(SqliteConnection& outbox) {
    SqliteStatement count(outbox, "SELECT count(*) FROM outbox");
    return count.Step() == SQLITE_ROW ? count.Integer(0) : 0;
}

bool SendBatch(PgConnection& server, const std::vector<WaitingRow>& rows, std::string& why) {
    static const std::string insert = "INSERT INTO chips (" + ChipColumnList() + ") VALUES (" + ChipParameterList('$') +
                                      ") ON CONFLICT (row_id) DO NOTHING";
    PgTransaction transaction(server);
    if (!transaction.begun()) {
        why = transaction.error();
        return false;
    }
    std::vector<const char*> parameters(kChipColumnCount);
    for (const WaitingRow& row : rows) {
        for (std::size_t i = 0; i < kChipColumnCount; ++i) parameters[i] = row.values[i] ? row.values[i]->c_str() : nullptr;
        if (!server.Query(insert, parameters, why)) return false;
    }
    return transaction.Commit(why);
}

bool RemoveSent(SqliteConnection& outbox, const std::vector<WaitingRow>& rows, std::string& why) {
    ImmediateTransaction transaction(outbox);
    if (!transaction.begun()) {
        why = transaction.error();
        return false;
    }
    SqliteStatement remove(outbox, "DELETE FROM outbox WHERE seq = ?1");
    for (const WaitingRow& row : rows) {
        remove.Bind(1, row.seq);
        if (remove.Step() != SQLITE_DONE) {
            why = outbox.lastError();
            return false;
        }
        remove.Reset();
    }
    return transaction.Commit(why);
}

}  // namespace

std::string LineNotice::text() const {
    const std::string count = std::to_string(rows) + (rows == 1 ? " row" : " rows");
    switch (kind) {
    case Kind::Unreachable: return "Line database unreachable: " + count + " waiting (" + why + ")";
    case Kind::ReachableAgain: return "Line database reachable again: " + count + " sent";
    case Kind::Refused: return "Line database not used: " + why;
    }
    return {};
}

LineForwarder::LineForwarder(std::string outboxPath, std::string serverUri, Notify notify, Timing timing)
    : outboxPath_(std::move(outboxPath)), serverUri_(std::move(serverUri)), notify_(std::move(notify)), timing_(timing) {}

LineForwarder::~LineForwarder() {
    Finish();
    Join();
}

void LineForwarder::Start() { worker_ = std::thread([this] { Work(); }); }

void LineForwarder::Wake() {
    {
        const std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wake_.notify_all();
}

void LineForwarder::Finish() {
    {
        const std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_all();
}

bool LineForwarder::done() const {
    const std::lock_guard lock(mutex_);
    return done_;
}

void LineForwarder::Join() {
    if (worker_.joinable()) worker_.join();
}

std::int64_t LineForwarder::waiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_;
}

std::int64_t LineForwarder::sent() const {
    const std::lock_guard lock(mutex_);
    return sent_;
}

bool LineForwarder::SendWaiting(SqliteConnection& outbox, PgConnection& server, std::string& why) {
    if (!server.connected()) {
        server.Close();
        if (!server.Connect(serverUri_, why)) return false;
        if (!MigrateLineDatabase(server, why)) {
            server.Close();
            return false;
        }
    }
    for (;;) {
        const std::vector<WaitingRow> rows = OldestWaiting(outbox);
        if (rows.empty()) return true;
        if (!SendBatch(server, rows, why)) {
            server.Close();  // a fresh connection at the next try
            return false;
        }
        // Only after the server's commit: a crash before this sends them again, and the
        // server keeps each once.
        if (!RemoveSent(outbox, rows, why)) {
            why = "the station file \"" + outboxPath_ + "\": " + why;
            return false;
        }
        const std::lock_guard lock(mutex_);
        sent_ += static_cast<std::int64_t>(rows.size());
    }
}

void LineForwarder::Work() {
    SqliteConnection outbox;
    std::string why;
    if (!outbox.Open(outboxPath_, why)) {
        notify_({LineNotice::Kind::Refused, 0, why});
        const std::lock_guard lock(mutex_);
        done_ = true;
        return;
    }
    PgConnection server;
    bool unreachable = false;
    std::int64_t sentAtOutage = 0;
    auto retry = timing_.firstRetry;
    for (;;) {
        bool lastTry = false;
        {
            const std::lock_guard lock(mutex_);
            lastTry = finishing_;  // set before this try began: every row of the run is in the outbox
            woken_ = false;
        }
        const bool reached = SendWaiting(outbox, server, why);
        const std::int64_t waiting = CountWaiting(outbox);
        std::int64_t sent = 0;
        {
            const std::lock_guard lock(mutex_);
            waiting_ = waiting;
            sent = sent_;
        }
        if (!reached && !unreachable) {
            unreachable = true;
            sentAtOutage = sent;
            notify_({LineNotice::Kind::Unreachable, waiting, why});
        } else if (reached && unreachable && waiting == 0) {
            unreachable = false;
            notify_({LineNotice::Kind::ReachableAgain, sent - sentAtOutage, {}});
        }
        retry = reached ? timing_.firstRetry : retry;
        std::unique_lock lock(mutex_);
        if (lastTry) break;
        if (reached) {
            wake_.wait(lock, [this] { return woken_ || finishing_; });
        } else {
            // New rows do not hurry a retry; the end of the run does.
            wake_.wait_for(lock, retry, [this] { return finishing_; });
            retry = std::min(retry * 2, timing_.longestRetry);
        }
    }
    const std::lock_guard lock(mutex_);
    done_ = true;
}

}  // namespace tavrel
