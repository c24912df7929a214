#include "records/line_forwarder.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "records/chip_row_values.h"
#include "records/database_target.h"
#include "records/pg_connection.h"
#include "records/sqlite_connection.h"
#include "records/station_database.h"

namespace tavrel {
namespace {

// Rows per server transaction: few round trips, and a short hold on the server's locks.
constexpr int kBatchRows = 100;

struct WaitingRow {
    std::int64_t seq = 0;
    ChipRowValues values;
};

// Only what waits for this server (or for whichever came next, as an older program left
// it): a row made for another line database is that one's to have.
std::vector<WaitingRow> OldestWaiting(SqliteConnection& outbox, const std::string& line) {
    // Joined on row_id alone, every column named is the chip's.
    const std::string sql = "SELECT seq, " + ChipColumnList() +
                            " FROM outbox JOIN chips USING (row_id) WHERE line = ?1 OR line IS NULL ORDER BY seq LIMIT " +
                            std::to_string(kBatchRows);
    SqliteStatement query(outbox, sql.c_str());
    query.Bind(1, line);
    std::vector<WaitingRow> rows;
    while (query.Step() == SQLITE_ROW) {
        WaitingRow row;
        row.seq = query.Integer(0);
        for (std::size_t i = 0; i < kChipColumnCount; ++i) row.values[i] = query.Text(static_cast<int>(i + 1));
        rows.push_back(std::move(row));
    }
    return rows;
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

// The worker's part: everything by value, for it may outlive the forwarder.
struct ForwardJob {
    std::string outboxPath;
    std::string serverUri;
    std::string line;  // the server's key in the outbox
    LineForwarder::Notify notify;
    LineForwarder::Timing timing;
    std::shared_ptr<LineForwarder::Counts> counts;

    // Sends batches until the outbox is empty: false with why when the server failed.
    bool SendWaiting(SqliteConnection& outbox, PgConnection& server, std::string& why) const {
        if (!server.connected()) {
            server.Close();
            if (!server.Connect(serverUri, why)) return false;
            if (!MigrateLineDatabase(server, why)) {
                server.Close();
                return false;
            }
        }
        for (;;) {
            const std::vector<WaitingRow> rows = OldestWaiting(outbox, line);
            if (rows.empty()) return true;
            if (!SendBatch(server, rows, why)) {
                server.Close();  // a fresh connection at the next try
                return false;
            }
            // Only after the server's commit: a crash before this sends them again, and the
            // server keeps each once.
            if (!RemoveSent(outbox, rows, why)) {
                why = "the station file \"" + outboxPath + "\": " + why;
                return false;
            }
            const std::lock_guard lock(counts->mutex);
            counts->sent += static_cast<std::int64_t>(rows.size());
        }
    }

    void Tell(WorkerSide& side, const LineNotice& notice) const {
        side.Tell([&] { notify(notice); });
    }

    void Run(WorkerSide& side) const {
        SqliteConnection outbox;
        std::string why;
        if (!outbox.Open(outboxPath, why)) {
            Tell(side, {LineNotice::Kind::Refused, 0, why});
            return;
        }
        PgConnection server;
        server.onCancellerChanged = [&side](std::function<void()> cancel) { side.SetCancel(std::move(cancel)); };
        bool unreachable = false;
        std::int64_t sentAtOutage = 0;
        auto retry = timing.firstRetry;
        while (!side.cancelled()) {
            // Asked to stop before this try began: every row of the run is in the outbox.
            const bool lastTry = side.stopping();
            const bool reached = SendWaiting(outbox, server, why);
            const std::int64_t waiting = RowsWaitingFor(outbox, line);
            std::int64_t sent = 0;
            {
                const std::lock_guard lock(counts->mutex);
                counts->waiting = waiting;
                sent = counts->sent;
            }
            if (side.cancelled()) break;  // the failure is the cancel's, no outage
            if (!reached && !unreachable) {
                unreachable = true;
                sentAtOutage = sent;
                Tell(side, {LineNotice::Kind::Unreachable, waiting, why});
            } else if (reached && unreachable && waiting == 0) {
                unreachable = false;
                Tell(side, {LineNotice::Kind::ReachableAgain, sent - sentAtOutage, {}});
            }
            if (lastTry) break;
            if (reached) {
                retry = timing.firstRetry;
                side.WaitForWake();
            } else {
                // New rows do not hurry a retry; the end of the run does.
                side.WaitForStop(retry);
                retry = std::min(retry * 2, timing.longestRetry);
            }
        }
    }
};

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

std::string WaitingElsewhereText(const LineBacklog& backlog) {
    return "Line database: " + std::to_string(backlog.rows) + (backlog.rows == 1 ? " row waits" : " rows wait") +
           " for another line database (" + LineDatabaseName(backlog.line) + ")";
}

LineForwarder::LineForwarder(std::string outboxPath, std::string serverUri, Notify notify, Timing timing)
    : outboxPath_(std::move(outboxPath)), serverUri_(std::move(serverUri)), notify_(std::move(notify)), timing_(timing) {}

void LineForwarder::Start() {
    ForwardJob job{outboxPath_, serverUri_, LineDatabaseKey(serverUri_), notify_, timing_, counts_};
    worker_.Start([job = std::move(job)](WorkerSide& side) { job.Run(side); });
}

void LineForwarder::Wake() { worker_.Wake(); }

void LineForwarder::Finish() { worker_.AskToStop(); }

bool LineForwarder::done() const { return worker_.done(); }

bool LineForwarder::Join(std::chrono::milliseconds limit) { return worker_.WaitUntilDone(limit); }

bool LineForwarder::Stop(std::chrono::milliseconds limit) { return worker_.Stop(limit); }

std::int64_t LineForwarder::waiting() const {
    const std::lock_guard lock(counts_->mutex);
    return counts_->waiting;
}

std::int64_t LineForwarder::sent() const {
    const std::lock_guard lock(counts_->mutex);
    return counts_->sent;
}

}  // namespace tavrel
