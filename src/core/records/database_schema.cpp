#include "records/database_schema.h"

#include "records/sqlite_connection.h"

namespace tavrel {
namespace {

// Version 1, the first release: the chips, with what a quality engineer searches by.
constexpr const char* kChipsSqlite = R"(
CREATE TABLE schema_version (version INTEGER NOT NULL);
INSERT INTO schema_version (version) VALUES (0);
CREATE TABLE chips (
    row_id TEXT PRIMARY KEY NOT NULL,
    run_id TEXT NOT NULL,
    station TEXT NOT NULL,
    box TEXT NOT NULL,
    box_identity TEXT NOT NULL,
    channel INTEGER NOT NULL,
    port TEXT NOT NULL,
    operation TEXT NOT NULL,
    result TEXT NOT NULL,
    outcome TEXT NOT NULL,
    status INTEGER,
    message TEXT NOT NULL,
    part TEXT NOT NULL,
    project TEXT NOT NULL,
    file TEXT NOT NULL,
    file_checksum INTEGER NOT NULL,
    chip_crc INTEGER NOT NULL,
    chip_acc INTEGER NOT NULL,
    serial_number INTEGER,
    serial_inferred INTEGER NOT NULL,
    chip_uid TEXT,
    operator TEXT NOT NULL,
    lot TEXT NOT NULL,
    local_time TEXT NOT NULL,
    utc_time TEXT NOT NULL,
    utc_offset_minutes INTEGER NOT NULL,
    elapsed_s REAL NOT NULL
);
CREATE INDEX chips_serial_number ON chips (serial_number);
CREATE INDEX chips_chip_uid ON chips (chip_uid);
)";

constexpr const char* kChipsPostgres = R"(
CREATE TABLE schema_version (version integer NOT NULL);
INSERT INTO schema_version (version) VALUES (0);
CREATE TABLE chips (
    row_id text PRIMARY KEY,
    run_id text NOT NULL,
    station text NOT NULL,
    box text NOT NULL,
    box_identity text NOT NULL,
    channel integer NOT NULL,
    port text NOT NULL,
    operation text NOT NULL,
    result text NOT NULL,
    outcome text NOT NULL,
    status integer,
    message text NOT NULL,
    part text NOT NULL,
    project text NOT NULL,
    file text NOT NULL,
    file_checksum bigint NOT NULL,
    chip_crc integer NOT NULL,
    chip_acc integer NOT NULL,
    serial_number bigint,
    serial_inferred boolean NOT NULL,
    chip_uid text,
    operator text NOT NULL,
    lot text NOT NULL,
    local_time text NOT NULL,
    utc_time timestamptz NOT NULL,
    utc_offset_minutes integer NOT NULL,
    elapsed_s double precision NOT NULL
);
CREATE INDEX chips_serial_number ON chips (serial_number);
CREATE INDEX chips_chip_uid ON chips (chip_uid);
)";

// Version 2: rows that wait for the line's server, oldest first (the station's file only),
// and yield per station and shift read by time.
constexpr const char* kOutboxSqlite = R"(
CREATE TABLE outbox (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    row_id TEXT NOT NULL UNIQUE REFERENCES chips (row_id)
);
CREATE INDEX chips_station_time ON chips (station, utc_time);
)";

constexpr const char* kStationTimePostgres = "CREATE INDEX chips_station_time ON chips (station, utc_time);";

// Version 3: serial-number pools. A station leases a block of a pool's numbers; the pool's
// next moves past the block in the lease's own transaction, so no two blocks overlap. A
// lease ends only when its station gives back the rest (skipped from that number on) or
// an operator releases it. Numbers are 64-bit: "past 0xFFFFFFFF" is a value. The
// station's file also keeps its own copy of each block it holds, with the next number it
// spends: the local record of what is spent, synced before a chip takes a number.
constexpr const char* kSerialPoolsSqlite = R"(
CREATE TABLE serial_pools (
    name TEXT PRIMARY KEY NOT NULL,
    part TEXT NOT NULL,
    start INTEGER NOT NULL,
    increment INTEGER NOT NULL,
    next INTEGER NOT NULL
);
CREATE TABLE serial_leases (
    lease_id TEXT PRIMARY KEY NOT NULL,
    pool TEXT NOT NULL REFERENCES serial_pools (name),
    station TEXT NOT NULL,
    first_number INTEGER NOT NULL,
    past_last INTEGER NOT NULL,
    state TEXT NOT NULL,
    leased_utc TEXT NOT NULL,
    ended_utc TEXT,
    skipped_from INTEGER
);
CREATE INDEX serial_leases_pool_state ON serial_leases (pool, state);
CREATE TABLE station_leases (
    lease_id TEXT PRIMARY KEY NOT NULL,
    source TEXT NOT NULL,
    pool TEXT NOT NULL,
    station TEXT NOT NULL,
    part TEXT NOT NULL,
    increment INTEGER NOT NULL,
    first_number INTEGER NOT NULL,
    past_last INTEGER NOT NULL,
    next INTEGER NOT NULL,
    state TEXT NOT NULL,
    told INTEGER NOT NULL
);
)";

constexpr const char* kSerialPoolsPostgres = R"(
CREATE TABLE serial_pools (
    name text PRIMARY KEY,
    part text NOT NULL,
    start bigint NOT NULL,
    increment bigint NOT NULL,
    next bigint NOT NULL
);
CREATE TABLE serial_leases (
    lease_id text PRIMARY KEY,
    pool text NOT NULL REFERENCES serial_pools (name),
    station text NOT NULL,
    first_number bigint NOT NULL,
    past_last bigint NOT NULL,
    state text NOT NULL,
    leased_utc timestamptz NOT NULL,
    ended_utc timestamptz,
    skipped_from bigint
);
CREATE INDEX serial_leases_pool_state ON serial_leases (pool, state);
)";

// Version 4: each outbox entry names the line database it waits for (LineDatabaseKey:
// host, port, database), so rows made for one server never go to another. An entry from
// an older program has none: that program sent it to whichever server came next, and so
// does this one. The line's server has no outbox: nothing changes there.
constexpr const char* kOutboxLineSqlite = R"(
ALTER TABLE outbox ADD COLUMN line TEXT;
CREATE INDEX outbox_line ON outbox (line, seq);
)";

bool HasVersionTable(SqliteConnection& db) {
    SqliteStatement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
    return query.Step() == SQLITE_ROW;
}

}  // namespace

const std::vector<SchemaStep>& SchemaSteps() {
    static const std::vector<SchemaStep> steps = {
        {1, kChipsSqlite, kChipsPostgres},
        {2, kOutboxSqlite, kStationTimePostgres},
        {3, kSerialPoolsSqlite, kSerialPoolsPostgres},
        {4, kOutboxLineSqlite, ""},
    };
    return steps;
}

int NewestSchemaVersion() { return SchemaSteps().back().version; }

std::string SchemaRefusal(const std::string& where, int found) {
    if (found <= NewestSchemaVersion()) return {};
    return where + " has schema version " + std::to_string(found) + ", newer than version " +
           std::to_string(NewestSchemaVersion()) + " this program knows: use a program at least as new as the one that wrote it";
}

int StationSchemaVersion(SqliteConnection& db) {
    if (!HasVersionTable(db)) return 0;
    SqliteStatement query(db, "SELECT max(version) FROM schema_version");
    return query.Step() == SQLITE_ROW ? static_cast<int>(query.Integer(0)) : 0;
}

bool MigrateStationDatabase(SqliteConnection& db, std::string& error, int upTo) {
    const std::string where = "the station database \"" + db.path() + "\"";
    for (const SchemaStep& step : SchemaSteps()) {
        if (step.version > upTo) break;
        // Under the write lock, so two programs opening one new file make it once.
        ImmediateTransaction transaction(db);
        if (!transaction.begun()) {
            error = where + ": " + transaction.error();
            return false;
        }
        const int found = StationSchemaVersion(db);
        if (!(error = SchemaRefusal(where, found)).empty()) return false;
        if (found >= step.version) continue;
        const std::string setVersion = "UPDATE schema_version SET version = " + std::to_string(step.version);
        if (!db.Execute(step.sqlite, error) || !db.Execute(setVersion.c_str(), error) || !transaction.Commit(error)) {
            error = where + ": cannot bring it to schema version " + std::to_string(step.version) + ": " + error;
            return false;
        }
    }
    return true;
}

}  // namespace tavrel
