#pragma once
// The station's own database of chips (SQLite): every row a station writes, durable when
// its append returns, each row once by its id. Rows meant for the line's server also wait
// in its outbox, written in the same transaction, until the server has them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/record_sink.h"
#include "records/sqlite_connection.h"

namespace tavrel {

struct ChipResult;

// Rows in a station's outbox that wait for one line database (its URI).
struct LineBacklog {
    std::string line;
    std::int64_t rows = 0;
};

class StationDatabase {
public:
    // Opens the file (made when absent, refused on a network file system) and brings its
    // schema to the newest version; a newer one is refused. False with why.
    bool Open(const std::string& path, std::string& error);
    void Close() { db_.Close(); }
    bool isOpen() const { return db_.isOpen(); }
    const std::string& path() const { return db_.path(); }
    // The row, and when `line` (a line database's URI) is given its outbox entry for that
    // database, in one transaction, synced before this returns. A row whose id is stored
    // already is not stored again (and waits no second time). False with why.
    bool Append(const ChipResult& row, const std::string& line, std::string& error);
    // How many rows wait for the line database `line` (with those an older program left
    // for whichever server came next).
    std::int64_t RowsWaiting(const std::string& line);
    // The rows that wait for other line databases, each database once, longest waiting first.
    std::vector<LineBacklog> RowsWaitingElsewhere(const std::string& line);
    SqliteConnection& connection() { return db_; }

private:
    SqliteConnection db_;
};

// The record follower's way into the station's database. A row without an id gets one.
// While the database is closed (none chosen, or one that would not open, which its
// holder has told) no row is due, and Append takes it as written.
class DatabaseSink final : public RecordSink {
public:
    // `line`: the line database's URI rows wait for, empty when they go to none.
    DatabaseSink(StationDatabase& database, std::string line) : database_(database), line_(std::move(line)) {}
    bool Append(const ChipResult& row) override;
    const std::string& error() const override { return error_; }
    // The line database rows also wait for in the outbox; empty: none.
    void setForwarding(std::string line) { line_ = std::move(line); }
    // After each row is stored: the forwarder wakes to send it.
    std::function<void()> onStored;

private:
    StationDatabase& database_;
    std::string line_;
    std::string error_;
};

// The same count on a connection of the station's file (the forwarder's own).
std::int64_t RowsWaitingFor(SqliteConnection& station, const std::string& line);

}  // namespace tavrel
