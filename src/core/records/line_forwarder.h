#pragma once
// Sends the rows waiting in a station's outbox to the line's server, oldest first, in
// batches; a row leaves the outbox only after the server has committed it, and the server
// stores a row sent twice once (by its id). It owns one worker thread and the one server
// connection: nothing here blocks the caller's thread on the network without bound, and
// the worker never touches the station. What the front end shows, it hears through a callback on the worker
// thread, to be posted to its own event loop.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "records/background_worker.h"
#include "records/station_database.h"

namespace tavrel {

class PgConnection;
class SqliteConnection;

struct LineNotice {
    enum class Kind { Unreachable, ReachableAgain, Refused };
    Kind kind = Kind::Unreachable;
    std::int64_t rows = 0;  // waiting (Unreachable, Refused) or sent since the outage (ReachableAgain)
    std::string why;
    // The panel's line: "Line database unreachable: N rows waiting" and so on.
    std::string text() const;
};

// The panel's line for rows a station file keeps for another line database: "Line
// database: N rows wait for another line database (HOST/DB)".
std::string WaitingElsewhereText(const LineBacklog& backlog);

class LineForwarder {
public:
    using Notify = std::function<void(const LineNotice&)>;
    struct Timing {
        std::chrono::milliseconds firstRetry{1000};
        std::chrono::milliseconds longestRetry{30000};
    };

    // The station's file that holds the outbox, and the server's URI.
    LineForwarder(std::string outboxPath, std::string serverUri, Notify notify, Timing timing);
    LineForwarder(std::string outboxPath, std::string serverUri, Notify notify)
        : LineForwarder(std::move(outboxPath), std::move(serverUri), std::move(notify), Timing{}) {}
    LineForwarder(const LineForwarder&) = delete;
    LineForwarder& operator=(const LineForwarder&) = delete;
    // Stops it (bounded, as Stop).
    ~LineForwarder() = default;

    void Start();
    // A row waits: send it now rather than at the next retry.
    void Wake();
    // Send what waits once more, now, and then stop; done() says when the worker has.
    void Finish();
    bool done() const;
    // Waits for the worker to end by itself (after Finish(): its last try, which the
    // connection's own time limits bound): true when it has within `limit`.
    bool Join(std::chrono::milliseconds limit = std::chrono::hours(1));
    // Ends the worker now: the statement under way is cancelled, and a worker that does
    // not end within `limit` is left to end by itself, silent. Rows not sent stay in the
    // outbox for the next forwarder. True when it ended.
    bool Stop(std::chrono::milliseconds limit = BackgroundWorker::kDefaultStopWait);
    // Rows in the outbox as the worker last saw it; sent in all, by this forwarder.
    std::int64_t waiting() const;
    std::int64_t sent() const;

    // What the worker counts, shared with its thread.
    struct Counts {
        mutable std::mutex mutex;
        std::int64_t waiting = 0;
        std::int64_t sent = 0;
    };

private:
    const std::string outboxPath_;
    const std::string serverUri_;
    const Notify notify_;
    const Timing timing_;
    const std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
    BackgroundWorker worker_;
};

}  // namespace tavrel
