#pragma once
// Leases a station's next block of serial numbers from the line's server in the
// background: one worker thread that owns its own connections (the station file and the
// server), so no chip waits on the network. Asked when the numbers in hand run low, it
// first follows the server (a lease an operator released is used no more, spent and
// given-back blocks are told) and then leases a block when fewer than half a block is
// left. What came of it, it tells through a callback on the worker thread, for the front
// end to post to its own event loop.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "records/background_worker.h"

#include "records/serial_pool.h"

namespace tavrel {

struct LeaseNotice {
    LeaseFailure failure;               // empty why: the server answered
    std::vector<PoolLease> leased;      // a new block in hand
    std::vector<PoolLease> released;    // blocks an operator ended
};

class PoolLeaser {
public:
    using Notify = std::function<void(const LeaseNotice&)>;
    PoolLeaser(std::string stationFile, std::string serverUri, PoolRequest request, Notify notify);
    PoolLeaser(const PoolLeaser&) = delete;
    PoolLeaser& operator=(const PoolLeaser&) = delete;
    // Stops it (bounded, as Stop).
    ~PoolLeaser() = default;

    // With `firstBlock`, the worker first makes sure a whole block is in hand (FollowAndLease's
    // `fullBlock`), and tells what came of it, for a front end that starts no chip before.
    void Start(bool firstBlock = false);
    // Numbers in hand run low: follow the server and lease when it answers. Asks made
    // while one is under way are one ask.
    void Request();
    // The statement under way is cancelled, and a worker that does not end within `limit`
    // is left to end by itself, silent (a block it leases then is the station's, in its
    // file, for the next run). True when it ended.
    bool Stop(std::chrono::milliseconds limit = BackgroundWorker::kDefaultStopWait);

private:
    const std::string stationFile_;
    const std::string serverUri_;
    const PoolRequest request_;
    const Notify notify_;
    BackgroundWorker worker_;
};

// What the worker does, as one call: follows the server, then leases a block when half a
// block or fewer is in hand, or with `fullBlock` fewer than a whole block (for a front end
// that waits for it before any chip starts: a round of chips on every box then finds its
// numbers in hand, while the next block is leased in the background).
LeaseNotice FollowAndLease(SqliteConnection& station, PgConnection& server, const std::string& serverUri,
                           const PoolRequest& request, bool fullBlock = false);

}  // namespace tavrel
