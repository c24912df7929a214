// The chips' database at a line's load: STATIONS stations of eight channels, each channel
// ending a chip every CHIP_SECONDS (20 stations, 3 s: 53 chips a second), each chip taking
// its serial number from the line's pool (the spend kept in the station's file) and then
// storing its row, as a run does: PooledSerialNumbers::take, then DatabaseSink::Append.
// Each station is one thread with its own connections, as each is one process on the line.
// Measured for SQLite with a file per station, SQLite with every station on one file, and
// (with --server) the line's PostgreSQL server behind each station's file and outbox, its
// blocks leased and rows sent by the stations' worker threads. For each: the chips paced
// at the line's rate for SECONDS, then as many again as fast as they go; rows a second,
// the time per chip (take + append: median, 99th percentile, most), and a check that every
// row is stored once with its own serial number. Unpaced, a chip that finds no number in
// hand waits for the block being leased (counted, and within its time) rather than fail.
//   line_database_bench [--stations N] [--chip-seconds S] [--seconds S] [--dir DIR]
//                       [--server postgresql://...]

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codec/programming_settings.h"
#include "engine/station_serial_numbers.h"
#include "records/database_target.h"
#include "records/line_forwarder.h"
#include "records/pg_connection.h"
#include "records/pool_leaser.h"
#include "records/production_record.h"
#include "records/row_ids.h"
#include "records/serial_pool.h"
#include "records/sqlite_connection.h"
#include "records/station_database.h"

namespace tavrel::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kChannels = 8;
constexpr std::uint32_t kFirstSerial = 0x100;

enum class Layout { FilePerStation, OneFile, LineServer };

struct Load {
    int stations = 20;
    double chipSeconds = 3.0;
    double seconds = 60.0;
    std::string dir;
    std::string server;
    std::string tag;  // pool and station names of this run of the benchmark
};

struct StationFigures {
    std::vector<double> chipMs;  // take + append, per chip
    double latestStartMs = 0;    // how far behind its schedule a chip started, at most
    int refused = 0;
    int waitsForBlock = 0;  // 1 ms waits of chips for the next block
    std::string error;
};

std::string StationFile(const Load& load, Layout layout, int station) {
    if (layout == Layout::OneFile) return load.dir + "/" + load.tag + "-line.sqlite";
    return load.dir + "/" + load.tag + "-station-" + std::to_string(station) + ".sqlite";
}

ChipResult ChipRow(const std::string& station, const std::string& runId, int channel, std::uint32_t serial,
                   std::uint64_t chip) {
    ChipResult row;
    row.rowId = NewUuid();
    row.runId = runId;
    row.time = LocalIsoTime();
    row.channel = channel + 1;
    row.port = "/dev/ttyUSB" + std::to_string(channel);
    row.operation = "auto";
    row.ok = true;
    row.status = 0;
    row.outcome = "passed";
    row.message = "写Option/NVM Data操作成功！";
    row.part = "FG8190Sxx";
    row.file = "line.bin";
    row.project = "/srv/line/line.qdx";
    row.fileChecksum = 0x0007D879;
    row.chipCrc = 0x2E2F;
    row.chipAcc = 0xD879;
    row.serialNumber = serial;
    row.elapsedSeconds = 3.0;
    row.station = station;
    row.box = "FT" + std::to_string(1000 + channel);
    row.boxIdentity = "Tavrel200KCP V2.1, 2026";
    row.operatorName = "Ann Li";
    row.lot = "WO-4711";
    char uid[32];
    std::snprintf(uid, sizeof uid, "2DEC8902%08X%08llX", static_cast<unsigned>(channel),
                  static_cast<unsigned long long>(chip));
    row.chipUid = uid;
    return row;
}

// When every station is ready (files open, first block in hand), the clock starts.
struct StartLine {
    explicit StartLine(int stations) : ready(stations) {}
    std::latch ready;
    std::latch go{1};
    Clock::time_point start;
    // The station is ready; returns once every one is.
    void Wait() {
        ready.count_down();
        go.wait();
    }
};

// One station: its file, its numbers from the pool, its rows; `chips` at the line's pace
// (or as fast as they go when `paced` is false), its first chip `phase` into the schedule.
StationFigures RunStation(const Load& load, Layout layout, int index, int chips, bool paced, double phase,
                          StartLine& line) {
    StationFigures figures;
    const std::string name = load.tag + "-S" + std::to_string(index);
    const std::string path = StationFile(load, layout, index);
    const bool server = layout == Layout::LineServer;
    StationDatabase database;
    if (!database.Open(path, figures.error)) {
        line.Wait();
        return figures;
    }
    ProgrammingSettings settings;
    settings.snEnabled = 1;
    settings.snIncrement = 1;
    settings.snValue = kFirstSerial;
    StationSerialNumbers host(settings);
    const PoolRequest request{load.tag, name, "FG8190Sxx", kFirstSerial, 1, 32};
    PooledSerialNumbers pool(host, database.connection(), server ? load.server : "", request);
    pool.show = [&settings](std::uint32_t next) { settings.snValue = next; };
    host.keep = [&pool](std::uint32_t number, std::uint64_t next) { return pool.Keep(number, next); };
    DatabaseSink sink(database, server ? LineDatabaseKey(load.server) : std::string());
    std::unique_ptr<PoolLeaser> leaser;
    std::unique_ptr<LineForwarder> forwarder;
    if (server) {
        PgConnection line;
        FollowAndLease(database.connection(), line, load.server, request, true);
        leaser = std::make_unique<PoolLeaser>(path, load.server, request, [](const LeaseNotice&) {});
        pool.wantBlock = [&leaser] { leaser->Request(); };
        leaser->Start();
        forwarder = std::make_unique<LineForwarder>(path, load.server, [](const LineNotice&) {});
        sink.onStored = [&forwarder] { forwarder->Wake(); };
        forwarder->Start();
    } else {
        pool.wantBlock = [&database, &pool, request] {
            LeaseFailure failure;
            LeaseBlock(database.connection(), nullptr, {}, request, failure);
            pool.setLeaseFailure(failure);
        };
        if (!pool.Refresh()) pool.wantBlock();
    }
    const std::string runId = NewUuid();
    line.Wait();
    const Clock::time_point start = line.start;
    const double interval = load.chipSeconds / kChannels;
    for (int chip = 0; chip < chips; ++chip) {
        const int channel = chip % kChannels;
        if (paced) {
            const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>((phase + chip) * interval));
            std::this_thread::sleep_until(due);
            figures.latestStartMs =
                std::max(figures.latestStartMs, std::chrono::duration<double, std::milli>(Clock::now() - due).count());
        }
        const auto began = Clock::now();
        SerialNumberGrant grant = pool.take(channel);
        // Faster than any line, a station may spend its block before the next one comes:
        // the chip waits for it (and the wait counts in its time), as an operator would.
        for (int tries = 0; !grant.number && !paced && server && tries < 5000; ++tries) {
            ++figures.waitsForBlock;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            grant = pool.take(channel);
        }
        if (!grant.number) {
            ++figures.refused;
            continue;
        }
        if (!sink.Append(ChipRow(name, runId, channel, *grant.number, chip))) {
            figures.error = sink.error();
            break;
        }
        figures.chipMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
    }
    if (forwarder) {
        forwarder->Finish();
        forwarder->Join();
    }
    if (leaser) leaser->Stop();
    return figures;
}

double Percentile(std::vector<double> values, double percent) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(percent / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// Rows stored for this tag and how many serial numbers came twice, from the files or the server.
struct Stored {
    long long rows = -1, repeated = -1;
};

// Each file is its own pool: numbers are counted twice within a file.
Stored CountSqlite(const std::vector<std::string>& files, const std::string& tag) {
    Stored stored{0, 0};
    for (const std::string& file : files) {
        SqliteConnection db;
        std::string error;
        if (!db.Open(file, error)) return {};
        std::vector<long long> serials;
        SqliteStatement rows(db, "SELECT serial_number FROM chips WHERE station LIKE ?1");
        rows.Bind(1, tag + "-S%");
        while (rows.Step() == SQLITE_ROW) serials.push_back(rows.Integer(0));
        stored.rows += static_cast<long long>(serials.size());
        std::sort(serials.begin(), serials.end());
        stored.repeated += static_cast<long long>(serials.end() - std::unique(serials.begin(), serials.end()));
    }
    return stored;
}

Stored CountServer(const std::string& uri, const std::string& tag) {
    PgConnection line;
    std::string error;
    if (!line.Connect(uri, error)) return {};
    const std::string like = tag + "-S%";
    const auto result = line.Query("SELECT count(*), count(*) - count(DISTINCT serial_number) FROM chips WHERE station "
                                   "LIKE $1",
                                   {like.c_str()}, error);
    if (!result) return {};
    return {std::atoll(PQgetvalue(result->get(), 0, 0)), std::atoll(PQgetvalue(result->get(), 0, 1))};
}

const char* LayoutName(Layout layout) {
    switch (layout) {
    case Layout::FilePerStation: return "SQLite, a file per station";
    case Layout::OneFile: return "SQLite, every station on one file";
    case Layout::LineServer: return "PostgreSQL, each station's file and outbox";
    }
    return "";
}

void Measure(Load load, Layout layout, bool paced) {
    load.tag += std::to_string(static_cast<int>(layout)) + (paced ? "p" : "c");
    const int chipsPerStation = static_cast<int>(load.seconds / load.chipSeconds * kChannels);
    std::vector<StationFigures> figures(static_cast<std::size_t>(load.stations));
    std::vector<std::thread> threads;
    StartLine line(load.stations);
    for (int s = 0; s < load.stations; ++s)
        threads.emplace_back([&, s] {
            figures[static_cast<std::size_t>(s)] = RunStation(load, layout, s, chipsPerStation, paced,
                                                              static_cast<double>(s) / load.stations, line);
        });
    line.ready.wait();
    line.start = Clock::now();
    const Clock::time_point start = line.start;
    line.go.count_down();
    for (std::thread& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> chipMs;
    double latest = 0;
    int refused = 0, waits = 0;
    std::string error;
    for (const StationFigures& f : figures) {
        chipMs.insert(chipMs.end(), f.chipMs.begin(), f.chipMs.end());
        latest = std::max(latest, f.latestStartMs);
        refused += f.refused;
        waits += f.waitsForBlock;
        if (error.empty()) error = f.error;
    }
    std::vector<std::string> files;
    for (int s = 0; s < load.stations; ++s) files.push_back(StationFile(load, layout, s));
    if (layout == Layout::OneFile) files.resize(1);
    const Stored stored = layout == Layout::LineServer ? CountServer(load.server, load.tag) : CountSqlite(files, load.tag);
    const long long expected = static_cast<long long>(load.stations) * chipsPerStation;
    const bool sound = error.empty() && refused == 0 && stored.rows == expected && stored.repeated == 0;
    std::printf("%-44s %-9s %6zu chips in %6.1f s: %6.1f rows/s (line offers %.1f); per chip p50 %6.2f ms, p99 %6.2f ms, "
                "max %7.2f ms; latest start %6.1f ms; %d ms waiting for blocks; %s\n",
                LayoutName(layout), paced ? "paced" : "unpaced", chipMs.size(), seconds,
                static_cast<double>(chipMs.size()) / seconds, load.stations * kChannels / load.chipSeconds,
                Percentile(chipMs, 50), Percentile(chipMs, 99), Percentile(chipMs, 100), latest, waits,
                sound ? "every row stored once, no number twice"
                      : ("CHECK FAILED: " + std::to_string(stored.rows) + " of " + std::to_string(expected) + " rows, " +
                         std::to_string(stored.repeated) + " numbers twice, " + std::to_string(refused) + " refused " +
                         error)
                            .c_str());
    std::fflush(stdout);
}

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
    using namespace tavrel::bench;
    Load load;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--stations") load.stations = std::atoi(value.c_str());
        else if (option == "--chip-seconds") load.chipSeconds = std::atof(value.c_str());
        else if (option == "--seconds") load.seconds = std::atof(value.c_str());
        else if (option == "--dir") load.dir = value;
        else if (option == "--server") load.server = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (load.stations < 1 || load.chipSeconds <= 0 || load.seconds <= 0) return 2;
    // The files on the disk the stations would use (a tmpfs would hide the syncs).
    const std::filesystem::path base = load.dir.empty() ? std::filesystem::current_path() : std::filesystem::path(load.dir);
    load.dir = (base / ("line-database-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(load.dir);
    load.tag = "bench" + std::to_string(::getpid());
    std::printf("%d stations x %d channels, a chip every %.1f s per channel, %.0f s; files in %s\n", load.stations,
                kChannels, load.chipSeconds, load.seconds, load.dir.c_str());
    for (Layout layout : {Layout::FilePerStation, Layout::OneFile, Layout::LineServer}) {
        if (layout == Layout::LineServer && load.server.empty()) continue;
        for (bool paced : {true, false}) Measure(load, layout, paced);
    }
    std::filesystem::remove_all(load.dir);
    return 0;
}
