#pragma once
// The station's own database of chips (SQLite): every row a station writes, durable when
// its append returns, each row once by its id. Rows meant for the line's server also wait
// in its outbox, written in the same transaction, until the server has them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "records/record_sink.h"
#include "records/sqlite_connection.h"

namespace tavrel {

struct ChipResult;

class StationDatabase {
public:
    // Opens the file (made when absent, refused on a network file system) and brings its
    // schema to the newest version; a newer one is refused. False with why.
    bool Open(const std::string& path, std::string& error);
    void Close() { db_.Close(); }
    bool isOpen() const { return db_.isOpen(); }
    const std::string& path() const { return db_.path(); }
    // The row, and its outbox entry when `forward`, in one transaction, synced before this
    // returns. A row whose id is stored already is not stored again (and waits no second
    // time). False with why.
    bool Append(const ChipResult& row, bool forward, std::string& error);
    // How many rows wait for the line's server.
    std::int64_t RowsWaiting();
    SqliteConnection& connection() { return db_; }

private:
    SqliteConnection db_;
};

// The record follower's way into the station's database. A row without an id gets one.
// While the database is closed (none chosen, or one that would not open, which its
// holder has told) no row is due, and Append takes it as written.
class DatabaseSink final : public RecordSink {
public:
    DatabaseSink(StationDatabase& database, bool forward) : database_(database), forward_(forward) {}
    bool Append(const ChipResult& row) override;
    const std::string& error() const override { return error_; }
    // Whether rows also wait in the outbox for the line's server.
    void setForwarding(bool forward) { forward_ = forward; }
    // After each row is stored: the forwarder wakes to send it.
    std::function<void()> onStored;

private:
    StationDatabase& database_;
    bool forward_;
    std::string error_;
};

}  // namespace tavrel
