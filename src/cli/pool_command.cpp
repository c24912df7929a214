/*
 * Makes, shows, releases and gives back pools of serial numbers, kept either in a station's SQLite
 * file or on a PostgreSQL server. RunPoolCommand first checks the arguments, then opens the
 * server, the file or both as the action needs, and only then acts. The pool functions receive a
 * pointer to each store, null for one not in use, so the same calls serve both arrangements.
 * Failures after the argument checks go through Fail, except a pool that could not be created,
 * which picks its own exit code.
 */
#include "pool_command.h"

#include <optional>

#include "cli_session.h"
#include "exit_codes.h"
#include "setup/project_setup.h"
#include "records/database_target.h"
#include "records/pg_connection.h"
#include "records/row_origin.h"
#include "records/serial_pool.h"
#include "records/station_database.h"
#include "text/integer_text.h"

namespace tavrel::cli {
namespace {

int Fail(const std::string& why) {
    std::fprintf(stderr, "tavrel200-cli: pool %s\n", why.c_str());
    return kExitDataError;
}

// A file named by the database option comes first, then the outbox option, then the program's
// default. With a server the target is not SQLite, so its path is passed over.
std::string StationFile(const DatabaseTarget& target, const PoolOptions& options) {
    if (target.kind == DatabaseTarget::Kind::Sqlite && !target.path.empty()) return target.path;
    if (!options.outbox.empty()) return options.outbox;
    // No Qt application runs here to ask where the program lies.
    return DefaultStationDatabaseOfThisProgram();
}

// The pool the project numbers from: its part and step, from --start or its start value.
std::optional<PoolRequest> PoolOfProject(const PoolOptions& options, std::string& problem) {
    CliSession session(nullptr);
    const ProjectLoad load = LoadProject(session.station(), session.choices(), options.project);
    if (!load.opened || load.result != kProjectOk) {
        problem = load.opened ? "project \"" + options.project + "\" did not load" : load.message;
        return std::nullopt;
    }
    const Station& station = session.station();
    PoolRequest request{options.pool, {}, station.chip.PartName, station.settings.snValue, station.settings.snIncrement};
    // With a step of 0 the pool could not advance: each number after the start would be the start
    // again.
    if (request.increment == 0) {
        problem = "the project's serial numbers step by 0";
        return std::nullopt;
    }
    request.startChosen = !options.start.empty();
    // RunPoolCommand has already passed this text through StartProblem, so the conversion neither
    // throws nor loses bits in the cast to 32 bits. Without a start option the project's snValue,
    // set above, stands.
    if (request.startChosen) request.start = static_cast<std::uint32_t>(StrToInt64(options.start));
    return request;
}

int CreatePoolCommand(SqliteConnection* file, PgConnection* server, const PoolOptions& options, std::FILE* out) {
    std::string problem;
    const std::optional<PoolRequest> request = PoolOfProject(options, problem);
    if (!request) return Fail("create: " + problem);
    LeaseFailure failure;
    if (!CreatePool(file, server, *request, failure)) {
        std::fprintf(stderr, "tavrel200-cli: pool create: %s\n", failure.why.c_str());
        // Fail is not used for this one because it returns kExitDataError whatever the cause,
        // while a refused pool has to be told apart by kExitSetup.
        return failure.poolRefused ? kExitSetup : kExitDataError;
    }
    std::fprintf(out, "made pool \"%s\" part %s start 0x%08X increment %u\n", request->pool.c_str(),
                 request->part.c_str(), request->start, request->increment);
    return kExitOk;
}

// --start: a number from 0 to 0xFFFFFFFF, or why not.
std::string StartProblem(const std::string& text) {
    if (text.empty()) return {};
    try {
        const std::int64_t value = StrToInt64(text);
        // Compared in 64 bits, before any narrowing: 4294967295 passes, while 4294967296 is
        // refused instead of wrapping to 0.
        if (value >= 0 && value <= 0xFFFFFFFFLL) return {};
    } catch (const ConvertError&) {
    }
    return "--start takes a number from 0 to 0xFFFFFFFF, not \"" + text + "\"";
}

}  // namespace

int RunPoolCommand(const PoolOptions& options, std::FILE* out) {
    std::string error;
    const std::optional<DatabaseTarget> target = ParseDatabaseTarget(options.database, error);
    if (!target) return UsageError("--db: " + error);
    if (target->kind == DatabaseTarget::Kind::None) return UsageError("--db none holds no pools");
    const bool server = target->kind == DatabaseTarget::Kind::Postgres;
    // The usage checks all come before the first connection or file is opened, because kExitUsage
    // promises that nothing was touched. Only "show" does without a pool name.
    if (options.action != "show" && options.pool.empty()) return UsageError("pool " + options.action + " needs --pool NAME");
    if (const std::string problem = StartProblem(options.start); !problem.empty()) return UsageError(problem);
    if (options.action == "release" && options.station.empty())
        return UsageError("pool release needs --station NAME, the station whose blocks end");
    PgConnection line;
    // The connection must succeed before the migration runs over it, and both come before any pool
    // call. Without a server the whole test is skipped and the connection object stays unopened.
    if (server && (!line.Connect(target->connect, error) || !MigrateLineDatabase(line, error)))
        return Fail(options.action + ": Line database unreachable: " + error);
    // The station's file: the pool itself without a server, this station's copies of its
    // blocks with one. Releasing on the server needs none.
    StationDatabase station;
    // With SQLite every action opens the file; with a server only "return" does, so "create",
    // "show" and "release" there work without one.
    const bool needsFile = !server || options.action == "return";
    if (needsFile && !station.Open(StationFile(*target, options), error)) return Fail(options.action + ": " + error);
    // Exactly one of the two pointers is non-null here, and likewise for "show" and "release"
    // below.
    if (options.action == "create")
        return CreatePoolCommand(server ? nullptr : &station.connection(), server ? &line : nullptr, options, out);
    if (options.action == "show") {
        const auto lines = DescribePools(server ? nullptr : &station.connection(), server ? &line : nullptr, error);
        // No value means the query failed; an empty list is a success that prints nothing.
        if (!lines) return Fail("show: " + error);
        for (const std::string& text : *lines) std::fprintf(out, "%s\n", text.c_str());
        return kExitOk;
    }
    if (options.action == "release") {
        const auto ended = ReleaseLeases(server ? nullptr : &station.connection(), server ? &line : nullptr, options.pool,
                                         options.station, error);
        // A count of 0 is not a failure: it is printed like any other and the command ends with
        // kExitOk.
        if (!ended) return Fail("release: " + error);
        std::fprintf(out, "%d lease(s) of pool \"%s\" held by %s released\n", *ended, options.pool.c_str(),
                     options.station.c_str());
        return kExitOk;
    }
    // Giving back defaults to this machine's name, whereas a release must name the station whose
    // leases it ends.
    const std::string stationName = options.station.empty() ? HostName() : options.station;
    // The one call that can use both stores: the file is passed in either case, the server only
    // when there is one.
    const auto returned = ReturnLeases(station.connection(), server ? &line : nullptr, server ? target->connect : "",
                                       options.pool, stationName, error);
    if (!returned) return Fail("return: " + error);
    // The end is exclusive: with a step of 1, next 0x10 and pastLast 0x20 cover 0x10 to 0x1F. The
    // width of 8 is only a minimum, so an end of 0x100000000, just past the last 32-bit number,
    // would still print whole.
    for (const PoolLease& lease : *returned)
        std::fprintf(out, "gave back pool \"%s\" numbers 0x%08llX up to (not including) 0x%08llX, recorded as skipped\n",
                     lease.pool.c_str(), static_cast<unsigned long long>(lease.next),
                     static_cast<unsigned long long>(lease.pastLast));
    if (returned->empty()) std::fprintf(out, "%s holds no block of pool \"%s\"\n", stationName.c_str(), options.pool.c_str());
    return kExitOk;
}

}  // namespace tavrel::cli
