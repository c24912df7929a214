/*
 * Runs a worker that keeps a station supplied with serial numbers: each pass syncs leases with the
 * server, counts what is left and leases a block if that is too few. PoolLeaser only starts, wakes
 * and stops the worker; both connections live on the worker's own stack and are used by no other
 * thread. Results leave through the notify callback.
 */
#include "records/pool_leaser.h"

#include "records/pg_connection.h"
#include "records/sqlite_connection.h"

namespace tavrel {

LeaseNotice FollowAndLease(SqliteConnection& station, PgConnection& server, const std::string& serverUri,
                           const PoolRequest& request, bool fullBlock) {
    LeaseNotice notice;
    // The sync comes before the count, so that released blocks are not counted as numbers in hand.
    // If it fails, no lease is tried.
    if (!SyncLeases(station, server, serverUri, request.pool, request.station, notice.released, notice.failure.why)) {
        notice.failure.unreachable = !server.connected();
        return notice;
    }
    const std::uint64_t left = NumbersLeft(station, serverUri, request.pool, request.station);
    const auto count = static_cast<std::uint64_t>(request.count);
    // With a count of 100, a full-block request leases at 99 or fewer left, an ordinary one at 50
    // or fewer: 51 doubled is 102, which is enough.
    if (fullBlock ? left >= count : left * 2 > count) return notice;
    if (auto lease = LeaseBlock(station, &server, serverUri, request, notice.failure)) notice.leased.push_back(*lease);
    return notice;
}

namespace {

// The worker's part: everything by value, for it may outlive the leaser.
struct LeaseJob {
    std::string stationFile;
    std::string serverUri;
    PoolRequest request;
    PoolLeaser::Notify notify;
    bool firstBlock = false;

    void Run(WorkerSide& side) const {
        SqliteConnection station;
        PgConnection server;
        server.onCancellerChanged = [&side](std::function<void()> cancel) { side.SetCancel(std::move(cancel)); };
        std::string error;
        const bool opened = station.Open(stationFile, error);
        // With firstBlock the first pass runs without waiting for a wake; every later pass waits
        // for one and uses the half-block threshold.
        for (bool first = firstBlock; first || side.WaitForWake(); first = false) {
            if (side.stopping()) return;
            LeaseNotice notice;
            // The station file is opened only once, so if that failed, every pass reports the same
            // error and leases nothing.
            if (opened) notice = FollowAndLease(station, server, serverUri, request, first);
            else notice.failure = {"the station file: " + error, false};
            if (side.cancelled()) return;  // what failed, failed for the cancel
            side.Tell([&] { notify(notice); });
        }
    }
};

}  // namespace

PoolLeaser::PoolLeaser(std::string stationFile, std::string serverUri, PoolRequest request, Notify notify)
    : stationFile_(std::move(stationFile)), serverUri_(std::move(serverUri)), request_(std::move(request)),
      notify_(std::move(notify)) {}

void PoolLeaser::Start(bool firstBlock) {
    worker_.Start([job = LeaseJob{stationFile_, serverUri_, request_, notify_, firstBlock}](WorkerSide& side) {
        job.Run(side);
    });
}

void PoolLeaser::Request() { worker_.Wake(); }

bool PoolLeaser::Stop(std::chrono::milliseconds limit) { return worker_.Stop(limit); }

}  // namespace tavrel
