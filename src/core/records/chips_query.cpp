/*
 * Opens one of two databases for reading and runs a parameterized statement on it, giving the rows
 * in one shape whichever engine answered. A caller first opens the station's file or connects to
 * the server; both paths read the schema version and close the connection again if it is refused.
 * QueryRows then picks the engine from the source and hands back either the full set of rows or
 * nothing with an error.
 */
#include "records/chips_query.h"

#include <cstdlib>
#include <filesystem>

#include "records/database_schema.h"
#include "records/pg_connection.h"
#include "records/sqlite_connection.h"

namespace tavrel {
namespace {

std::optional<std::vector<TextRow>> QueryFile(SqliteConnection& db, const std::string& sql,
                                              const std::vector<std::string>& parameters, int columns,
                                              std::string& error) {
    SqliteStatement query(db, sql.c_str());
    if (!query.prepared()) {
        error = db.lastError();
        return std::nullopt;
    }
    // SQLite numbers parameters from 1 and the vector from 0: parameters[0] is bound to ?1.
    for (std::size_t i = 0; i < parameters.size(); ++i) query.Bind(static_cast<int>(i + 1), parameters[i]);
    std::vector<TextRow> rows;
    int step = SQLITE_ROW;
    while ((step = query.Step()) == SQLITE_ROW) {
        TextRow row(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) row[static_cast<std::size_t>(c)] = query.Text(c);
        rows.push_back(std::move(row));
    }
    // The loop ends on any code but a row, so only SQLITE_DONE proves the result complete; after a
    // failure midway the rows already read are dropped.
    if (step != SQLITE_DONE) {
        error = db.lastError();
        return std::nullopt;
    }
    return rows;
}

std::optional<std::vector<TextRow>> QueryServer(PgConnection& server, const std::string& sql,
                                                const std::vector<std::string>& parameters, int columns,
                                                std::string& error) {
    // These pointers borrow the strings in `parameters`, which must stay unchanged until the query
    // returns.
    std::vector<const char*> values;
    for (const std::string& parameter : parameters) values.push_back(parameter.c_str());
    const auto result = server.Query(sql, values, error);
    if (!result) return std::nullopt;
    const int count = PQntuples(result->get());
    if (PQnfields(result->get()) != columns) {
        error = "the line database answered with " + std::to_string(PQnfields(result->get())) + " columns, not " +
                std::to_string(columns);
        return std::nullopt;
    }
    // Each cell starts as nothing and a NULL leaves it so; PQgetvalue alone would give an empty
    // string for NULL.
    std::vector<TextRow> rows(static_cast<std::size_t>(count), TextRow(static_cast<std::size_t>(columns)));
    for (int r = 0; r < count; ++r)
        for (int c = 0; c < columns; ++c)
            if (!PQgetisnull(result->get(), r, c))
                rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = PQgetvalue(result->get(), r, c);
    return rows;
}

// Why a database of that schema version holds no chips this program can read, or empty.
std::string UnreadableVersion(const std::string& where, int version) {
    // Both engines' callers pass 0 when there is no schema_version table. SchemaRefusal would let
    // 0 through, as it refuses only versions above the newest.
    if (version == 0) return where + " holds no chips: no station has written to it";
    return SchemaRefusal(where, version);
}

}  // namespace

bool OpenStationFileToRead(SqliteConnection& db, const std::string& path, std::string& error) {
    std::error_code failed;
    if (!std::filesystem::is_regular_file(path, failed)) {
        error = "the station database \"" + path + "\" is not there";
        return false;
    }
    if (!db.Open(path, error)) return false;
    error = UnreadableVersion("the station database \"" + path + "\"", StationSchemaVersion(db));
    if (error.empty()) return true;
    db.Close();
    return false;
}

bool ConnectServerToRead(PgConnection& server, const std::string& uri, std::string& error) {
    if (!server.Connect(uri, error)) {
        error = "Line database unreachable: " + error;
        return false;
    }
    // The table is named in a statement only once it is known to be there.
    const auto exists = server.Query("SELECT to_regclass('schema_version') IS NOT NULL", {}, error);
    if (!exists) return false;
    int found = 0;
    if (std::string(PQgetvalue(exists->get(), 0, 0)) == "t") {
        const auto version = server.Query("SELECT max(version) FROM schema_version", {}, error);
        if (!version) return false;
        // max() over an empty table is NULL, which arrives as an empty string; atoi makes that 0,
        // the same as no table.
        found = std::atoi(PQgetvalue(version->get(), 0, 0));
    }
    error = UnreadableVersion("the line database", found);
    if (error.empty()) return true;
    server.Close();
    return false;
}

std::string ChipsSource::Parameter(int number) const { return (postgres() ? "$" : "?") + std::to_string(number); }

std::optional<std::vector<TextRow>> QueryRows(const ChipsSource& source, const std::string& sql,
                                              const std::vector<std::string>& parameters, int columns,
                                              std::string& error) {
    // The server is tried first, as in postgres(), so the engine that runs the statement is the
    // one whose markers Parameter() wrote.
    if (source.server) return QueryServer(*source.server, sql, parameters, columns, error);
    if (source.file) return QueryFile(*source.file, sql, parameters, columns, error);
    error = "no database to read";
    return std::nullopt;
}

}  // namespace tavrel
