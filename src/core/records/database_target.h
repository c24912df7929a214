#pragma once
// Where a station keeps its chip rows besides the CSV record: nothing, its own SQLite file,
// or the line's PostgreSQL server (rows then wait in the station's file until the server
// has them). Told as `--db` or `Database=`.

#include <optional>
#include <string>

namespace tavrel {

struct DatabaseTarget {
    enum class Kind { None, Sqlite, Postgres };
    Kind kind = Kind::None;
    std::string path;     // Sqlite: the station's file
    std::string connect;  // Postgres: the libpq URI as given
};

// `none`; `sqlite:PATH` or a PATH ending .sqlite or .db; `postgresql://...` or
// `postgres://...`, a libpq URI that carries no password (it would show in the process
// list and in settings files: libpq's password file or service file holds it). Anything
// else, or a URI libpq cannot read, is refused with why.
std::optional<DatabaseTarget> ParseDatabaseTarget(const std::string& text, std::string& error);

// Which line database a URI names, as the station's outbox keeps it: its host (or address),
// port and database name in libpq's key=value form, without the user, the connection's
// options or any secret, so that two spellings of one database's address wait together.
// Parts the URI leaves out stay out (libpq's defaults are not looked up).
std::string LineDatabaseKey(const std::string& uri);

// What the panel names a line database by (its URI or key): HOST/DBNAME as libpq reads it (a socket
// folder is a host; an omitted part is said to be the default). Never a user or secret.
std::string LineDatabaseName(const std::string& uri);

// The station's own file when none is named: /var/lib/tavrel200/station.sqlite for an
// installed program when that folder is there and writable (the package makes it for the
// group tavrel200), else station.sqlite in the per-user data folder.
std::string DefaultStationDatabase(const std::string& programPath);
// The same for the program running now, wherever it was started from.
std::string DefaultStationDatabaseOfThisProgram();
// The same rule with its facts given, for tests: the program's folder, where an installed
// one lies, and the station folder.
std::string DefaultStationDatabase(const std::string& programPath, const std::string& installedBinFolder,
                                   const std::string& stationFolder);

}  // namespace tavrel
