#pragma once
// Sends the rows waiting in a station's outbox to the line's server, oldest first, in
// batches; a row leaves the outbox only after the server has committed it, and the server
// stores a row sent twice once (by its id). It owns one worker thread and the one server
// connection: nothing here blocks the caller's thread on the network, and the worker never
// touches the station. What the front end shows, it hears through a callback on the worker
// thread, to be posted to its own event loop.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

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
    ~LineForwarder();

    void Start();
    // A row waits: send it now rather than at the next retry.
    void Wake();
    // Send what waits once more, now, and then stop; done() says when the worker has.
    void Finish();
    bool done() const;
    // Waits for the worker to end (after Finish(): at most one connection attempt).
    void Join();
    // Rows in the outbox as the worker last saw it; sent in all, by this forwarder.
    std::int64_t waiting() const;
    std::int64_t sent() const;

private:
    void Work();
    // Sends batches until the outbox is empty: false with why when the server failed.
    bool SendWaiting(SqliteConnection& outbox, PgConnection& server, std::string& why);

    const std::string outboxPath_;
    const std::string serverUri_;
    const Notify notify_;
    const Timing timing_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    bool finishing_ = false;
    bool done_ = false;
    std::int64_t waiting_ = 0;
    std::int64_t sent_ = 0;
    std::thread worker_;
};

}  // namespace tavrel
