#include "records/pool_leaser.h"

#include "records/pg_connection.h"
#include "records/sqlite_connection.h"

namespace tavrel {

LeaseNotice FollowAndLease(SqliteConnection& station, PgConnection& server, const std::string& serverUri,
                           const PoolRequest& request, bool fullBlock) {
    LeaseNotice notice;
    if (!SyncLeases(station, server, serverUri, request.pool, request.station, notice.released, notice.failure.why)) {
        notice.failure.unreachable = !server.connected();
        return notice;
    }
    std::uint64_t left = 0;
    for (const PoolLease& lease : StationLeases(station, serverUri, request.pool, request.station, true))
        left += lease.left();
    const auto count = static_cast<std::uint64_t>(request.count);
    if (fullBlock ? left >= count : left * 2 > count) return notice;
    if (auto lease = LeaseBlock(station, &server, serverUri, request, notice.failure)) notice.leased.push_back(*lease);
    return notice;
}

PoolLeaser::PoolLeaser(std::string stationFile, std::string serverUri, PoolRequest request, Notify notify)
    : stationFile_(std::move(stationFile)), serverUri_(std::move(serverUri)), request_(std::move(request)),
      notify_(std::move(notify)) {}

PoolLeaser::~PoolLeaser() { Stop(); }

void PoolLeaser::Start() { worker_ = std::thread([this] { Work(); }); }

void PoolLeaser::Request() {
    {
        const std::lock_guard lock(mutex_);
        asked_ = true;
    }
    wake_.notify_all();
}

void PoolLeaser::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void PoolLeaser::Work() {
    SqliteConnection station;
    PgConnection server;
    std::string error;
    const bool opened = station.Open(stationFile_, error);
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return asked_ || stopping_; });
            if (stopping_) return;
            asked_ = false;
        }
        if (!opened) {
            notify_({LeaseFailure{"the station file: " + error, false}, {}, {}});
            continue;
        }
        notify_(FollowAndLease(station, server, serverUri_, request_));
    }
}

}  // namespace tavrel
