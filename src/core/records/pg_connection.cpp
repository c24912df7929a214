#include "records/pg_connection.h"

#include <cstdlib>

#include "records/database_schema.h"

namespace tavrel {
namespace {

// What every connection gets unless the URI says otherwise: a connection attempt gives
// up after a few seconds; a link that went quiet (a cable pulled, a peer gone) is noticed
// within half a minute by TCP keepalives and by unacknowledged data; and no statement
// waits more than ten seconds on the server (a lock a DBA holds, a vacuum).
constexpr const char* kConnectTimeout = "5";
constexpr const char* kKeepalivesIdleS = "10";
constexpr const char* kKeepalivesIntervalS = "5";
constexpr const char* kKeepalivesCount = "3";
constexpr const char* kTcpUserTimeoutMs = "30000";
constexpr const char* kStatementTimeout = "-c statement_timeout=10000";
constexpr const char* kQueryCanceled = "57014";  // SQLSTATE of a statement timed out or cancelled
// Taken by every station that migrates the line's schema (any fixed number of this program's).
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(2002262600)";

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

bool PgConnection::Connect(const std::string& uri, std::string& error) {
    Close();
    // The URI last, expanded: what it says wins over these defaults.
    const char* keywords[] = {"connect_timeout",    "keepalives",          "keepalives_idle",
                              "keepalives_interval", "keepalives_count",   "tcp_user_timeout",
                              "options",             "application_name",   "dbname",
                              nullptr};
    const char* values[] = {kConnectTimeout,      "1",        kKeepalivesIdleS, kKeepalivesIntervalS, kKeepalivesCount,
                            kTcpUserTimeoutMs,    kStatementTimeout, "tavrel200", uri.c_str(), nullptr};
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (connected()) {
        if (onCancellerChanged) onCancellerChanged(Canceller());
        return true;
    }
    error = conn_ ? LastError() : "out of memory";
    Close();
    return false;
}

std::function<void()> PgConnection::Canceller() const {
    if (!conn_) return {};
    const std::shared_ptr<PGcancel> cancel(PQgetCancel(conn_), [](PGcancel* c) {
        if (c) PQfreeCancel(c);
    });
    if (!cancel) return {};
    return [cancel] {
        char error[256];
        PQcancel(cancel.get(), error, sizeof error);  // the statement's own error tells the outcome
    };
}

void PgConnection::Close() {
    if (conn_ && onCancellerChanged) onCancellerChanged({});
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
}

std::string PgConnection::Failed(PGresult* result) {
    std::string error = result ? Trimmed(PQresultErrorMessage(result)) : std::string();
    if (error.empty()) error = LastError();
    // A statement the server gave up on (its time ran out, or it was cancelled) is a server
    // that does not answer: the connection closes, its holder sees an outage and connects
    // afresh at its next try.
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (state && std::string(state) == kQueryCanceled) Close();
    return error;
}

std::string PgConnection::LastError() const { return Trimmed(conn_ ? PQerrorMessage(conn_) : "not connected"); }

bool PgConnection::Execute(const std::string& sql, std::string& error) {
    if (!conn_) {
        error = "not connected";
        return false;
    }
    const PgResult result(PQexec(conn_, sql.c_str()), &PQclear);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
    error = Failed(result.get());
    return false;
}

std::optional<PgResult> PgConnection::Query(const std::string& sql, const std::vector<const char*>& parameters,
                                            std::string& error) {
    if (!conn_) {
        error = "not connected";
        return std::nullopt;
    }
    PgResult result(PQexecParams(conn_, sql.c_str(), static_cast<int>(parameters.size()), nullptr, parameters.data(),
                                 nullptr, nullptr, 0),
                    &PQclear);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
    error = Failed(result.get());
    return std::nullopt;
}

PgTransaction::PgTransaction(PgConnection& connection) : connection_(connection) {
    begun_ = connection_.Execute("BEGIN", error_);
}

PgTransaction::~PgTransaction() {
    if (!begun_ || done_) return;
    std::string ignored;
    connection_.Execute("ROLLBACK", ignored);
}

bool PgTransaction::Commit(std::string& error) {
    if (!begun_) {
        error = error_;
        return false;
    }
    done_ = true;
    return connection_.Execute("COMMIT", error);
}

bool MigrateLineDatabase(PgConnection& connection, std::string& error) {
    PgTransaction transaction(connection);
    if (!transaction.begun()) {
        error = transaction.error();
        return false;
    }
    if (!connection.Execute(kSchemaLock, error)) return false;
    const auto exists = connection.Query("SELECT to_regclass('schema_version') IS NOT NULL", {}, error);
    if (!exists) return false;
    int found = 0;
    if (std::string(PQgetvalue(exists->get(), 0, 0)) == "t") {
        const auto version = connection.Query("SELECT max(version) FROM schema_version", {}, error);
        if (!version) return false;
        found = std::atoi(PQgetvalue(version->get(), 0, 0));
    }
    if (!(error = SchemaRefusal("the line database", found)).empty()) return false;
    for (const SchemaStep& step : SchemaSteps()) {
        if (step.version <= found) continue;
        if ((*step.postgres != '\0' && !connection.Execute(step.postgres, error)) ||
            !connection.Execute("UPDATE schema_version SET version = " + std::to_string(step.version), error)) {
            error = "the line database: cannot bring it to schema version " + std::to_string(step.version) + ": " + error;
            return false;
        }
    }
    return transaction.Commit(error);
}

}  // namespace tavrel
