#pragma once
// One connection to a SQLite file as a station keeps it: durable commits (WAL, synchronous
// FULL), writers that wait for each other instead of failing, and never a file on a
// network file system, whose locks SQLite cannot trust. Statements and transactions are
// small helpers over the C API, for every table the station keeps.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {

// The network file system `fsType` (statfs's f_type) is, by name; empty for a local one.
std::string NetworkFileSystemName(long fsType);
// The network file system the folder holding `path` lies on; empty when local or unknown.
std::string NetworkFileSystemOf(const std::string& path);

class SqliteConnection {
public:
    SqliteConnection() = default;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    ~SqliteConnection() { Close(); }

    // Opens the file, made when absent; false with why (a network file system, a file that
    // is no database, no access).
    bool Open(const std::string& path, std::string& error);
    void Close();
    bool isOpen() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }
    // One or more statements without results; false with why.
    bool Execute(const char* sql, std::string& error);
    // SQLite's text of its last error.
    std::string lastError() const;

private:
    bool SetDurableJournal(std::string& error);

    sqlite3* db_ = nullptr;
    std::string path_;
};

// One prepared statement; binds count from 1.
class SqliteStatement {
public:
    SqliteStatement(const SqliteConnection& db, const char* sql);
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement() { sqlite3_finalize(statement_); }

    bool prepared() const { return statement_ != nullptr; }
    void Bind(int index, const std::optional<std::string>& text);
    void Bind(int index, std::int64_t number);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    void Reset();
    std::optional<std::string> Text(int column) const;
    std::int64_t Integer(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

// BEGIN IMMEDIATE: the write lock from the start, so two writers wait for each other (the
// busy timeout) rather than one failing halfway. Rolled back unless committed.
class ImmediateTransaction {
public:
    explicit ImmediateTransaction(SqliteConnection& db);
    ImmediateTransaction(const ImmediateTransaction&) = delete;
    ImmediateTransaction& operator=(const ImmediateTransaction&) = delete;
    ~ImmediateTransaction();
    bool begun() const { return begun_; }
    bool Commit(std::string& error);
    const std::string& error() const { return error_; }

private:
    SqliteConnection& db_;
    bool begun_ = false;
    bool done_ = false;
    std::string error_;
};

}  // namespace tavrel
