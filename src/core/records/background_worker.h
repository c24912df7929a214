#pragma once
// One worker thread for work on the line's server: a wake-up, a stop flag, and notices to
// the front end that end when the owner stops listening. The owner never waits on it
// without bound: Stop asks it to end, cancels the statement it waits on, waits a while,
// and then leaves it to end by itself (the thread shares its state, and its notices are
// muted from then on). Whatever the work keeps for later (rows in an outbox) is durable
// where it is, so a worker left running loses nothing.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tavrel {

// The side the worker's thread sees; it lives as long as the thread, whatever its owner does.
class WorkerSide {
public:
    // Waits for a wake-up or a stop, at most `limit`, and clears the wake-up; true when
    // woken or asked to stop.
    bool WaitForWake(std::chrono::milliseconds limit = std::chrono::milliseconds::max());
    // Waits only for a stop, at most `limit`; true when asked to stop.
    bool WaitForStop(std::chrono::milliseconds limit);
    bool stopping() const;
    // Stop cancelled the work: nothing more is tried, whatever was left for a last try.
    bool cancelled() const;
    // What cancels the statement under way, callable from any thread and self-contained
    // (it may wait on the network, so it never runs on the owner's thread); empty between
    // statements.
    void SetCancel(std::function<void()> cancel);
    // Runs `tell` (which hands a notice to the front end) unless the owner stopped
    // listening; the owner's Stop waits for one under way.
    void Tell(const std::function<void()>& tell);

private:
    friend class BackgroundWorker;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = false;
    bool stopping_ = false;
    bool done_ = false;
    bool cancelled_ = false;
    std::function<void()> cancel_;
    std::mutex tellMutex_;  // held while a notice is handed over
    bool muted_ = false;
};

class BackgroundWorker {
public:
    // What the thread runs once: it holds what it uses by value, for it may outlive the owner.
    using Body = std::function<void(WorkerSide& side)>;

    BackgroundWorker() = default;
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;
    ~BackgroundWorker() { Stop(kDefaultStopWait); }

    void Start(Body body);
    bool started() const { return started_; }
    // Work waits: the body's next wait returns at once.
    void Wake();
    // No new work: the body finishes what it does and ends.
    void AskToStop();
    bool done() const;
    // Waits up to `limit` for the body to end by itself (after AskToStop: its last try),
    // cancelling nothing: true when it ended.
    bool WaitUntilDone(std::chrono::milliseconds limit);
    // Asks it to stop, cancels its statement, and waits up to `limit`: true when it ended.
    // Otherwise it is left to end by itself and says nothing more.
    bool Stop(std::chrono::milliseconds limit = kDefaultStopWait);

    // Long enough for a cancelled statement to come back, short for a window or a run's end.
    static constexpr std::chrono::milliseconds kDefaultStopWait{3000};

private:
    std::shared_ptr<WorkerSide> side_ = std::make_shared<WorkerSide>();
    std::thread thread_;
    bool started_ = false;
};

}  // namespace tavrel
