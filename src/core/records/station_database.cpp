/*
 * Stores chip rows in the station's SQLite file and queues those bound for a line database in the
 * outbox. DatabaseSink gives a row an id if it has none and passes it to StationDatabase::Append,
 * which writes the chip and its outbox entry in one immediate transaction. After a successful
 * append the sink calls onStored. The database must be opened, and its schema migrated, before
 * rows can be stored.
 */
#include "records/station_database.h"

#include <stdexcept>

#include "records/chip_row_values.h"
#include "records/database_schema.h"
#include "records/production_record.h"
#include "records/row_ids.h"

namespace tavrel {

bool StationDatabase::Open(const std::string& path, std::string& error) {
    if (!db_.Open(path, error)) return false;
    // A failed migration closes the file again, so isOpen() is true only with a schema this code
    // can use.
    if (MigrateStationDatabase(db_, error)) return true;
    db_.Close();
    return false;
}

bool StationDatabase::Append(const ChipResult& row, const std::string& line, std::string& error) {
    if (!db_.isOpen()) {
        error = "the station database is not open";
        return false;
    }
    const ChipRowValues values = ChipValues(row);
    // The early returns below rely on this object's destructor to roll back. The statements are
    // declared later, so they are finalized before that rollback.
    ImmediateTransaction transaction(db_);
    if (!transaction.begun()) {
        error = transaction.error();
        return false;
    }
    const std::string insert = "INSERT INTO chips (" + ChipColumnList() + ") VALUES (" + ChipParameterList('?') +
                               ") ON CONFLICT (row_id) DO NOTHING";
    SqliteStatement chip(db_, insert.c_str());
    // Parameters count from 1, so values[0] goes to ?1. The values must come in the order of
    // ChipColumnList.
    for (std::size_t i = 0; i < values.size(); ++i) chip.Bind(static_cast<int>(i + 1), values[i]);
    // A duplicate id also ends in SQLITE_DONE; the change count below, 0 for it, keeps it out of
    // the outbox. A statement that failed to prepare is caught here too.
    if (chip.Step() != SQLITE_DONE) {
        error = db_.lastError();
        return false;
    }
    // A row stored already waits (or went) once.
    if (!line.empty() && sqlite3_changes(db_.handle()) == 1) {
        SqliteStatement waiting(db_, "INSERT INTO outbox (row_id, line) VALUES (?1, ?2)");
        waiting.Bind(1, values[0]);
        waiting.Bind(2, line);
        if (waiting.Step() != SQLITE_DONE) {
            error = db_.lastError();
            return false;
        }
    }
    return transaction.Commit(error);
}

std::int64_t StationDatabase::RowsWaiting(const std::string& line) { return RowsWaitingFor(db_, line); }

std::vector<LineBacklog> StationDatabase::RowsWaitingElsewhere(const std::string& line) {
    // Rows with a NULL line match no <> comparison, so they are left out here; RowsWaitingFor
    // counts them. The lowest seq in each group sets the order.
    SqliteStatement query(db_, "SELECT line, count(*) FROM outbox WHERE line <> ?1 GROUP BY line ORDER BY min(seq)");
    query.Bind(1, line);
    std::vector<LineBacklog> backlogs;
    while (query.Step() == SQLITE_ROW) backlogs.push_back({query.Text(0).value_or(""), query.Integer(1)});
    return backlogs;
}

std::int64_t RowsWaitingFor(SqliteConnection& station, const std::string& line) {
    // With rows for A, A, B and NULL, asking for A gives 3. A query that fails gives 0.
    SqliteStatement count(station, "SELECT count(*) FROM outbox WHERE line = ?1 OR line IS NULL");
    count.Bind(1, line);
    return count.Step() == SQLITE_ROW ? count.Integer(0) : 0;
}

bool DatabaseSink::Append(const ChipResult& row) {
    if (!database_.isOpen()) return true;
    try {
        bool stored = false;
        if (row.rowId.empty()) {
            // The row is const, so the new id goes into a copy; the caller's row stays without
            // one.
            ChipResult identified = row;
            identified.rowId = NewUuid();
            stored = database_.Append(identified, line_, error_);
        } else {
            stored = database_.Append(row, line_, error_);
        }
        // Runs after the commit, so a forwarder on another connection can already see the row. A
        // duplicate counts as stored and calls it too.
        if (stored && onStored) onStored();
        return stored;
    } catch (const std::exception& failure) {
        error_ = failure.what();
        return false;
    }
}

}  // namespace tavrel
