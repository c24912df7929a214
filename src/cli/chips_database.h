#pragma once
// The chips' database a reading command (trace, report) reads: `--db` as `run` takes it,
// the station's own file when none is given. Reading makes no file and changes no schema.

#include <string>

#include "records/chips_query.h"
#include "records/pg_connection.h"
#include "records/sqlite_connection.h"

namespace tavrel::cli {

class ChipsDatabase {
public:
    // kExitOk when open to read; otherwise the exit code, why said on standard error: a
    // --db that names no database (or none) is a usage error, one that cannot be opened or
    // reached, or holds no chips this program can read, kExitSetup.
    int Open(const std::string& database, const std::string& command);
    ChipsSource source() { return server_.connected() ? ChipsSource{nullptr, &server_} : ChipsSource{&file_, nullptr}; }
    // What the database is, for what is said of it: the file's path or "the line database".
    const std::string& name() const { return name_; }

private:
    SqliteConnection file_;
    PgConnection server_;
    std::string name_;
};

// A stored text on one line of plain output: a tab or line break in it becomes a space, so
// it cannot split its row into columns or lines it does not have.
std::string OneLine(std::string text);

// Why a reading command failed, on standard error as "tavrel200-cli: COMMAND: WHY"; returns code.
int CommandFailed(const std::string& command, const std::string& why, int code);

}  // namespace tavrel::cli
