#pragma once
// One read-only query of the chips' tables on either engine: the station's SQLite file or
// the line's PostgreSQL server. The statement's text is the program's own; whatever came
// from outside goes in as bound parameters, numbered from 1 with the engine's marker.

#include <optional>
#include <string>
#include <vector>

namespace tavrel {

class SqliteConnection;
class PgConnection;

// The station's file opened to read its chips: it must be there (a read makes no file) and
// hold the chips at a schema version this program knows; it is read as it is, never
// migrated. False with why.
bool OpenStationFileToRead(SqliteConnection& db, const std::string& path, std::string& error);
// The line's server connected to read its chips, on the same terms. False with why.
bool ConnectServerToRead(PgConnection& server, const std::string& uri, std::string& error);

// Where the rows are read: exactly one of the two.
struct ChipsSource {
    SqliteConnection* file = nullptr;
    PgConnection* server = nullptr;

    bool postgres() const { return server != nullptr; }
    // "?1" for SQLite, "$1" for PostgreSQL.
    std::string Parameter(int number) const;
};

// A result row: each column as text, NULL as nothing.
using TextRow = std::vector<std::optional<std::string>>;

// The rows the statement gives, each of its `columns` columns, with its parameters bound as
// text; nothing with why.
std::optional<std::vector<TextRow>> QueryRows(const ChipsSource& source, const std::string& sql,
                                              const std::vector<std::string>& parameters, int columns,
                                              std::string& error);

}  // namespace tavrel
