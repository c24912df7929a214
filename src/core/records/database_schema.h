#pragma once
// The chip database's schema, one list of steps for the station's SQLite file and the
// line's PostgreSQL server alike, numbered in the table schema_version. A database is
// brought up step by step, each step in one transaction, so a file of any older version
// opens; one newer than the program knows is refused, never written.

#include <string>
#include <vector>

namespace tavrel {

class SqliteConnection;

struct SchemaStep {
    int version;           // what the database is after this step
    const char* sqlite;    // the station's file
    const char* postgres;  // the line's server ("" when the step is the station's only)
};

// Every step, oldest first; the last one's version is the newest the program knows.
const std::vector<SchemaStep>& SchemaSteps();
int NewestSchemaVersion();

// Why a database of `found` cannot be used by this program, or empty.
std::string SchemaRefusal(const std::string& where, int found);

// The station's file brought to `upTo` (the newest by default; older ones for tests that
// make a file as an earlier release left it). False with why.
bool MigrateStationDatabase(SqliteConnection& db, std::string& error, int upTo = NewestSchemaVersion());
// The file's version: 0 for a new one.
int StationSchemaVersion(SqliteConnection& db);

}  // namespace tavrel
