#pragma once
// The desktop's production record: each chip's row in the same CSV file the command line
// writes, each chip's serial number on its channel's panel line, and the line's next
// serial number kept in the command line's serial-state file. What cannot be written is
// told to the operator: a panel line each time, and a box once until writing works again.

#include <cstdint>
#include <optional>
#include <string>

#include <functional>
#include <memory>
#include <optional>

#include "records/line_forwarder.h"
#include "records/line_outage.h"
#include "records/pool_leaser.h"
#include "records/production_record.h"
#include "records/station_database.h"
#include "records/record_follower.h"
#include "records/serial_pool.h"
#include "records/serial_state.h"
#include "shell/operator_lot_dialog.h"

namespace tavrel {

class App;

// Named on the desktop's command line; they take the place of the setting for a session.
struct StationRecordFiles {
    std::string record{};       // --record FILE.csv
    std::string serialState{};  // --serial-state FILE
    std::string database{};     // --db URL|none
    std::string serialPool{};   // --serial-pool NAME
    std::string programPath{};  // the program's own file: an installed one keeps rows in the station's folder
};

// Who and where, named on the desktop's command line for a session; GenLogX.cfg's values
// (and the host's name for the station) otherwise. Operator and lot given both are not
// asked for at start.
struct StationRowOrigin {
    std::optional<std::string> station;       // --station NAME
    std::optional<std::string> operatorName;  // --operator NAME
    std::optional<std::string> lot;           // --lot TEXT
};

class StationRecords final : private RecordNotices {
public:
    StationRecords(App& app, StationRecordFiles files, StationRowOrigin origin = {});
    StationRecords(const StationRecords&) = delete;
    StationRecords& operator=(const StationRecords&) = delete;
    ~StationRecords();

    // After start-up has read the settings: opens the record file and takes the serial
    // state's lock; with a record to write, asks who works this shift and on which lot
    // (the values kept from the last time filled in) unless the command line named both.
    void Start();
    // File menu: choose the record file, or stop writing one.
    void ProductionRecord1Click();
    // File menu: the operator and lot every row carries from now on. Either changed begins
    // a new run (a new run id); both are kept in GenLogX.cfg for the next start.
    void OperatorAndLot1Click();
    // The run id, station, operator and lot the rows carry now.
    const RowOrigin& origin() const { return follower_.origin; }

    const std::string& recordFile() const { return record_.path(); }
    bool recording() const { return record_.isOpen(); }
    bool holdsSerialState() const { return serials_.open(); }
    const std::string& databaseFile() const { return database_.path(); }
    bool storing() const { return database_.isOpen(); }
    // The pool the station's numbers come from (--serial-pool, else SerialPool=), or empty.
    const std::string& serialPool() const;
    // The front end's way onto its event loop: the line database's worker tells through it.
    std::function<void(std::function<void()>)> postToEventLoop;

private:
    bool UseRecordFile(const std::string& path);
    void OpenDatabase();
    bool TakeSerialState();
    bool LineSerialInUse() const;
    bool BringSerialStateUpToDate();
    bool CommandStarting(Operation operation);
    bool NumbersFromPool(Operation operation);
    bool RangePerBoxShown() const;
    std::optional<PoolRequest> PoolRequestShown() const;
    void UsePool(const PoolRequest& request);
    void StopPool();
    void StopForwarder();
    void HearLeaseNotice(const LeaseNotice& notice);
    void HearLineNotice(const LineNotice& notice);
    LineCosts CostsOfOutage();
    void SayOutage(const std::optional<std::string>& line);
    void rowMade(const ChipResult& row) override;
    void rowWritten(const ChipResult& row) override;
    void rowNotWritten(const ChipResult& row, const RecordSink& sink) override;
    void serialNotKept(int channel, std::uint64_t next, const std::string& error) override;
    void ReportFault(int ch, const std::string& text);
    void TakeOperatorAndLot(const OperatorAndLot& entered);
    void ShowOrigin();

    App& app_;
    std::string commandLineRecord_;
    std::string serialStatePath_;
    StationRowOrigin commandLineOrigin_;
    std::string commandLineDatabase_;
    std::string programPath_;
    CsvRecord record_;
    StationDatabase database_;
    std::optional<DatabaseSink> databaseSink_;
    std::unique_ptr<LineForwarder> forwarder_;
    LineOutage outage_;  // what the server's absence costs, on the panel and the station view
    SerialState serials_;
    RecordFollower follower_;  // the rows and the serial state's duty per chip, as the command line's
    bool faultBoxShown_ = false;
    // The line's numbers from a pool: the station's blocks in its database's file, leased
    // from the line's server (its URI; empty: the file's own pool) by a worker.
    std::string commandLinePool_;
    std::string poolSource_;
    std::string lineKey_;  // the line's server in the outbox (LineDatabaseKey), empty without one
    std::unique_ptr<PooledSerialNumbers> pool_;
    std::unique_ptr<PoolLeaser> leaser_;
};

}  // namespace tavrel
