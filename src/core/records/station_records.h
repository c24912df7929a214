#pragma once
// The desktop's production record: each chip's row in the same CSV file the command line
// writes, each chip's serial number on its channel's panel line, and the line's next
// serial number kept in the command line's serial-state file. What cannot be written is
// told to the operator: a panel line each time, and a box once until writing works again.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform.h"
#include "records/chip_results.h"
#include "records/operation_names.h"
#include "records/production_record.h"
#include "records/serial_state.h"

namespace tavrel {

class App;

// Named on the desktop's command line; they take the place of the setting for a session.
struct StationRecordFiles {
    std::string record;       // --record FILE.csv
    std::string serialState;  // --serial-state FILE
};

class StationRecords {
public:
    StationRecords(App& app, StationRecordFiles files);
    StationRecords(const StationRecords&) = delete;
    StationRecords& operator=(const StationRecords&) = delete;
    ~StationRecords();

    // After start-up has read the settings: opens the record file and takes the serial
    // state's lock.
    void Start();
    // File menu: choose the record file, or stop writing one.
    void ProductionRecord1Click();

    const std::string& recordFile() const { return record_.path(); }
    bool recording() const { return record_.isOpen(); }
    bool holdsSerialState() const { return serials_.open(); }

private:
    bool UseRecordFile(const std::string& path);
    bool TakeSerialState();
    bool LineSerialInUse() const;
    bool BringSerialStateUpToDate();
    void KeepSerial(int ch);
    std::string SpendSerial(std::uint64_t next);
    bool CommandStarting(CommandHandler handler);
    bool RecordsStep(int ch) const;
    void ChipEnded(const ChipOutcome& outcome);
    void ChipCompleted(const ChipOutcome& outcome);
    void Write(const ChipResult& result);
    void ReportFault(int ch, const std::string& text);

    App& app_;
    std::string commandLineRecord_;
    std::string serialStatePath_;
    CsvRecord record_;
    SerialState serials_;
    ChipResults results_;
    // The line's next number since this session took the file: a project loaded since, or
    // a write to the file that failed, cannot take it back to a number already given.
    // Past 0xFFFFFFFF when the numbers are used up.
    std::optional<std::uint64_t> nextSerial_;
    // Per channel, the chip command the operator started it on: a later command for the
    // idle channels (or the off-line start that gives its step up) does not rename its row.
    // Emptied by that row: one command, one row per channel.
    std::array<std::string, kChannelCount> operations_;
    bool faultBoxShown_ = false;
};

}  // namespace tavrel
