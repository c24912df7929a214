/*
 * Runs one body on a thread that shares its state with the owner, so either side may go first.
 * Flags change under mutex_, and changed_ is notified after the lock is released; the waits test
 * the flags themselves, so a notice sent before a wait begins is not lost. A second mutex guards
 * the handing over of notices, so a slow one does not hold up the flags.
 */
#include "records/background_worker.h"

namespace tavrel {

// max() takes the plain wait because wait_for would add it to the current time and overflow. The
// wake-up is cleared but the stop flag stays, so several Wakes may count as one while a stop is
// seen by later waits too.
bool WorkerSide::WaitForWake(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const auto due = [this] { return woken_ || stopping_; };
    const bool ready = limit == std::chrono::milliseconds::max() ? (changed_.wait(lock, due), true)
                                                                 : changed_.wait_for(lock, limit, due);
    woken_ = false;
    return ready;
}

bool WorkerSide::WaitForStop(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return stopping_; });
}

bool WorkerSide::stopping() const {
    const std::lock_guard lock(mutex_);
    return stopping_;
}

bool WorkerSide::cancelled() const {
    const std::lock_guard lock(mutex_);
    return cancelled_;
}

void WorkerSide::SetCancel(std::function<void()> cancel) {
    const std::lock_guard lock(mutex_);
    cancel_ = std::move(cancel);
    // A statement begun after the owner's Stop is cancelled as one under way would be.
    if (cancelled_ && cancel_) std::thread(cancel_).detach();
}

// `tell` runs with tellMutex_ held, so it must not call Tell again or wait for an owner that is in
// Stop.
void WorkerSide::Tell(const std::function<void()>& tell) {
    const std::lock_guard lock(tellMutex_);
    if (!muted_) tell();
}

// Call it once per object: assigning over a joinable thread ends the program, and the stop flags
// are not reset.
void BackgroundWorker::Start(Body body) {
    started_ = true;
    thread_ = std::thread([side = side_, body = std::move(body)] {
        body(*side);
        {
            const std::lock_guard lock(side->mutex_);
            side->done_ = true;
        }
        side->changed_.notify_all();
    });
}

void BackgroundWorker::Wake() {
    {
        const std::lock_guard lock(side_->mutex_);
        side_->woken_ = true;
    }
    side_->changed_.notify_all();
}

void BackgroundWorker::AskToStop() {
    {
        const std::lock_guard lock(side_->mutex_);
        side_->stopping_ = true;
    }
    side_->changed_.notify_all();
}

bool BackgroundWorker::done() const {
    const std::lock_guard lock(side_->mutex_);
    return side_->done_;
}

bool BackgroundWorker::WaitUntilDone(std::chrono::milliseconds limit) {
    if (!thread_.joinable()) return true;
    {
        std::unique_lock lock(side_->mutex_);
        if (!side_->changed_.wait_for(lock, limit, [this] { return side_->done_; })) return false;
    }
    thread_.join();
    return true;
}

bool BackgroundWorker::Stop(std::chrono::milliseconds limit) {
    if (!thread_.joinable()) return true;
    std::function<void()> cancel;
    {
        const std::lock_guard lock(side_->mutex_);
        side_->stopping_ = true;
        side_->cancelled_ = true;
        // Copied in the same locked step that sets cancelled_: a cancel set earlier is picked up
        // here, and one set later is started by SetCancel.
        cancel = side_->cancel_;
    }
    side_->changed_.notify_all();
    // A cancel request is a connection of its own, which a dropped link can hold up.
    if (cancel) std::thread(std::move(cancel)).detach();
    if (WaitUntilDone(limit)) return true;
    {
        const std::lock_guard lock(side_->tellMutex_);
        side_->muted_ = true;
    }
    thread_.detach();
    return false;
}

}  // namespace tavrel
