#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::cli {

// The arguments of "run", as parsed.
struct RunOptions {
    std::string ports;
    std::string record;
    bool json = false;
    bool allowOutside = false;
    bool allowNoEnd = false;  // load a record file that has no end record
    bool quiet = false;    // results only on standard output, no panel lines, no progress
    bool verbose = false;  // every port tried and what became of it, on standard error
    int expect = 0;        // programmers that must answer before anything starts
    bool readUid = false;  // auto: each passing chip's UID read before its verdict
    std::string firmware;     // the only firmware file a run uses, and only to upgrade
    std::string serialState;  // the file that holds the line's next serial number
    std::string serialPool;   // the pool in --db the line's serial numbers come from
    std::int64_t serialBlock = 32;  // numbers a station leases from the pool at a time
    std::optional<std::string> database;  // --db: none, a SQLite file or the line's server (default: the station file)
    std::string outbox;  // where rows wait for the line's server (default: the station file)
    std::int64_t serialRange = 0;  // download: numbers per box for stand-alone work (0: none given)
    bool follow = false;  // offline, download: stay, a row for each chip a box finishes, until a signal
    // Who and where, on every row: the station (none given: the host's name), the operator
    // and the lot.
    std::optional<std::string> station;
    std::string operatorName, lot;
    std::string project, part, file;
    std::optional<std::uint32_t> offset;
    std::string format;  // read-flash: hex, srec or bin; needed for "-"
    std::string operation;
    std::vector<std::string> operands;
};

// "run": one command of the main window on every ready programmer, headless, waiting
// until every started channel has ended. Arguments that contradict each other are a usage
// error before any port is opened. Exit codes as in exit_codes.h.
int RunRun(const RunOptions& options, std::FILE* out);

// A usage error of "run": said on standard error, and with --json the one summary line a
// line system waits for on standard out. Returns kExitUsage.
int RunUsageError(const std::string& problem, bool json, std::FILE* out);

}  // namespace tavrel::cli
