#pragma once
// One connection to the line's PostgreSQL server, owned by the one thread that talks to it
// (never the event thread: every call here may wait on the network). Statements and
// transactions are small helpers over libpq, for every table the line keeps.

#include <libpq-fe.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// A result of libpq's, freed with it.
using PgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

class PgConnection {
public:
    PgConnection() = default;
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;
    ~PgConnection() { Close(); }

    // Connects to the URI (the password from libpq's password or service file), giving up
    // after a few seconds when the server does not answer; a statement ends after ten
    // seconds, a dead link is noticed within half a minute (each unless the URI says
    // otherwise). False with why.
    bool Connect(const std::string& uri, std::string& error);
    void Close();
    bool connected() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }
    // One or more statements without parameters; false with why.
    bool Execute(const std::string& sql, std::string& error);
    // One statement with text parameters (nothing for NULL); the result when it succeeded.
    std::optional<PgResult> Query(const std::string& sql, const std::vector<const char*>& parameters, std::string& error);
    PGconn* handle() const { return conn_; }
    // What asks the server to cancel the statement under way, from any thread, even after
    // this connection is gone; empty when not connected.
    std::function<void()> Canceller() const;
    // Told the canceller of each new connection, and nothing when it closes: for a
    // worker whose owner may cancel what it waits on.
    std::function<void(std::function<void()>)> onCancellerChanged;

private:
    std::string LastError() const;
    // Why a statement failed (closing the connection when the server gave up on it).
    std::string Failed(PGresult* result);

    PGconn* conn_ = nullptr;
};

// BEGIN ... COMMIT; rolled back unless committed.
class PgTransaction {
public:
    explicit PgTransaction(PgConnection& connection);
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    ~PgTransaction();
    bool begun() const { return begun_; }
    const std::string& error() const { return error_; }
    bool Commit(std::string& error);

private:
    PgConnection& connection_;
    bool begun_ = false;
    bool done_ = false;
    std::string error_;
};

// The line's server brought to the newest schema, under a lock every station takes, so
// stations that start together make it once. A newer one is refused. False with why.
bool MigrateLineDatabase(PgConnection& connection, std::string& error);

}  // namespace tavrel
