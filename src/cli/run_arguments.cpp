#include "run_arguments.h"

#include <sstream>

#include "chips/catalogue.h"
#include "images/file_io.h"
#include "records/database_target.h"
#include "output_target.h"
#include "engine/operation.h"
#include "records/production_record.h"
#include "records/row_origin.h"
#include "text/integer_text.h"

namespace tavrel::cli {

namespace {

// How many operands an operation takes after its name.
int OperandCount(const std::string& operation) {
    if (operation == "read-flash") return 1;
    if (operation == "read-address") return 2;
    return 0;
}

// The SQLite file --db names, if it names one.
std::string DatabaseFileNamed(const RunOptions& options) {
    std::string ignored;
    const auto target = options.database ? ParseDatabaseTarget(*options.database, ignored) : std::nullopt;
    return target && target->kind == DatabaseTarget::Kind::Sqlite ? target->path : std::string();
}

// --db as the run will use it: a target it can read, and an outbox only for a server.
std::optional<std::string> DatabaseProblem(const RunOptions& options) {
    std::string error;
    const auto target = options.database ? ParseDatabaseTarget(*options.database, error) : std::nullopt;
    if (options.database && !target) return "--db: " + error;
    const bool server = target && target->kind == DatabaseTarget::Kind::Postgres;
    if (!options.outbox.empty() && !server) return "--outbox is for a postgresql:// --db, where rows wait for the server";
    return std::nullopt;
}

// A file the run writes that is one it reads, or another it writes, by whatever name
// (links of either kind): writing it would destroy the other's contents.
std::optional<std::string> FilesThatAreOneAnother(const RunOptions& options) {
    struct Named {
        const char* role;
        const std::string* path;
    };
    std::vector<Named> written;
    if (options.operation == "read-flash" && !IsStandardOutput(options.operands[0]))
        written.push_back({"read-flash OUTPUT", &options.operands[0]});
    written.push_back({"--record", &options.record});
    written.push_back({"--serial-state", &options.serialState});
    written.push_back({"--outbox", &options.outbox});
    // A database file named here is written as well.
    const std::string databaseFile = DatabaseFileNamed(options);
    written.push_back({"--db", &databaseFile});
    const Named read[] = {{"--project", &options.project}, {"--file", &options.file}, {"--firmware", &options.firmware}};
    const auto clash = [](const Named& a, const Named& b) -> std::optional<std::string> {
        if (a.path->empty() || b.path->empty() || !SameFile(*a.path, *b.path)) return std::nullopt;
        return std::string(a.role) + " \"" + *a.path + "\" and " + b.role + " \"" + *b.path +
               "\" are the same file: writing one would destroy the other";
    };
    for (std::size_t i = 0; i < written.size(); ++i) {
        for (const Named& input : read)
            if (auto problem = clash(written[i], input)) return problem;
        for (std::size_t j = i + 1; j < written.size(); ++j)
            if (auto problem = clash(written[i], written[j])) return problem;
    }
    return std::nullopt;
}

// The station, operator and lot go into every row as given, or the run does not start.
std::optional<std::string> OriginProblem(const RunOptions& options) {
    if (options.station && options.station->empty()) return "--station needs a name (without it: the host name)";
    const std::pair<const char*, const std::string*> texts[] = {
        {"--station", options.station ? &*options.station : nullptr},
        {"--operator", &options.operatorName},
        {"--lot", &options.lot}};
    for (const auto& [option, text] : texts)
        if (text)
            if (const std::string problem = OriginTextProblem(*text); !problem.empty())
                return std::string(option) + " \"" + ValidUtf8(*text) + "\" " + problem;
    return std::nullopt;
}

// A pool lives in the chips' database and numbers chips the host writes: one keeper of
// numbers at a time, and none for boxes that number chips themselves beyond a range.
std::optional<std::string> SerialPoolProblem(const RunOptions& options) {
    if (options.serialPool.empty()) return std::nullopt;
    if (!options.serialState.empty()) return "--serial-pool and --serial-state: give one keeper of the line's numbers";
    if (options.database && *options.database == "none") return "--serial-pool needs a database: not with --db none";
    if (options.operation == "upgrade") return "--serial-pool: an upgrade gives no serial numbers";
    if (options.operation == "offline")
        return "--serial-pool: in stand-alone programming the boxes number chips by themselves, past any leased block";
    if (options.operation == "download" && options.serialRange == 0)
        return "--serial-pool: after a download the programmers number chips by themselves, past the leased block, "
               "unless --serial-range gives each its own numbers";
    return std::nullopt;
}

}  // namespace

std::vector<std::string> PortPatterns(const std::string& commaSeparated) {
    std::vector<std::string> patterns;
    std::istringstream items(commaSeparated);
    for (std::string item; std::getline(items, item, ',');)
        if (!item.empty()) patterns.push_back(item);
    return patterns;
}

std::optional<ReadAddressRange> ParseReadAddress(const std::vector<std::string>& operands, std::string& problem) {
    try {
        const std::int64_t address = StrToInt64(operands[0]);
        const std::int64_t length = StrToInt64(operands[1]);
        if (address < 0 || address > 0xFFFFFFFF)
            problem = "read-address: ADDR " + operands[0] + " is no 32-bit address";
        else if (address % 16 != 0)
            problem = "read-address: ADDR must be a multiple of 16 (0x10), not " + operands[0];
        else if (length < 16 || length > 4096 || length % 16 != 0)
            problem = "read-address: LEN must be a multiple of 16 from 16 to 4096, not " + operands[1];
        else
            return ReadAddressRange{static_cast<std::uint32_t>(address), static_cast<std::uint16_t>(length)};
    } catch (const ConvertError& error) {
        problem = std::string("read-address: ") + error.what();
    }
    return std::nullopt;
}

// Everything about the arguments that can be told without a programmer: a contradiction
// or a name that does not exist is a usage error before any port is opened. The
// read-address range, once parsed, is kept for the run.
std::optional<std::string> CheckArguments(const RunOptions& options, std::optional<ReadAddressRange>& range) {
    if (!OperationForWord(options.operation)) return "unknown operation " + options.operation;
    const int operands = OperandCount(options.operation);
    if (static_cast<int>(options.operands.size()) != operands)
        return options.operation + " takes " + std::to_string(operands) + " operand(s)";
    const bool upgrade = options.operation == "upgrade";
    if (upgrade && options.firmware.empty()) return "upgrade needs --firmware FILE";
    if (!upgrade && !options.firmware.empty()) return "--firmware is for the upgrade operation only";
    if (options.operation == "read-flash") {
        const OutputFormat format = ChooseOutputFormat(options.operands[0], options.format);
        if (format.filter == 0) return format.problem;
        if (IsStandardOutput(options.operands[0]) && options.json)
            return "--json and read-flash to standard output (-) cannot share it";
    } else if (!options.format.empty()) {
        return "--format is for read-flash only";
    }
    if (options.operation == "read-address") {
        std::string problem;
        range = ParseReadAddress(options.operands, problem);
        if (!range) return problem;
    }
    if (upgrade) {
        // The firmware file is all an upgrade writes.
        if (!options.project.empty() || !options.part.empty() || !options.file.empty() || options.offset)
            return "upgrade takes no --project, --part, --file or --offset: it writes the --firmware file only";
        if (!options.serialState.empty()) return "--serial-state: an upgrade gives no serial numbers";
    } else if (options.project.empty() ? options.part.empty() || options.file.empty()
                                       : !options.part.empty() || !options.file.empty()) {
        // A --part or --file beside --project would be passed over, and the project's image
        // programmed in its place.
        return "give either --project or both --part and --file";
    }
    if (!options.project.empty() && options.offset) return "--offset is for --file, not --project";
    // A download hands the next number to the boxes, which number chips by themselves from
    // it and tell the host none: the file would stay behind and its numbers come again.
    if (options.serialRange != 0 && options.operation != "download") return "--serial-range is for download only";
    if (options.follow && options.operation != "offline" && options.operation != "download")
        return "--follow is for offline and download only";
    // The UID is read for the chip an automatic sequence passed; read-id reads it alone.
    if (options.readUid && options.operation != "auto") return "--read-uid is for auto only (read-id reads a UID alone)";
    if (options.operation == "download" && !options.serialState.empty() && options.serialRange == 0)
        return "--serial-state: after a download the programmers number chips by themselves, past what the file keeps, "
               "unless --serial-range gives each its own numbers";
    if (auto problem = SerialPoolProblem(options)) return problem;
    // Rows go to a file a line system keeps; on standard output --json carries them.
    if (IsStandardOutput(options.record)) return "--record needs a file; --json writes the rows to standard output";
    if (auto problem = DatabaseProblem(options)) return problem;
    if (auto problem = FilesThatAreOneAnother(options)) return problem;
    if (auto problem = OriginProblem(options)) return problem;
    if (!options.part.empty() && !FindPart(options.part))
        return "no part named \"" + options.part + "\" in the catalogue (see: tavrel200-cli parts)";
    return std::nullopt;
}

}  // namespace tavrel::cli
