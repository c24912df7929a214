#pragma once
// One "run": a station built on the headless platform with the run's serial ports, set up
// from the project or the part and file, the programmers searched, the operation started on
// every ready one, and the wait until each started channel has ended its step. The engine's
// reports come here directly; chips that end become rows through the record follower the
// desktop uses too.

#include <QObject>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/device_port_lister.h"
#include "engine/engine_reports.h"
#include "engine/station.h"
#include "engine/station_serial_numbers.h"
#include "headless_platform.h"
#include "interrupt_watch.h"
#include "production_record.h"
#include "progress_report.h"
#include "qt_serial_port.h"
#include "records/database_target.h"
#include "records/line_forwarder.h"
#include "records/line_outage.h"
#include "records/pool_leaser.h"
#include "records/record_follower.h"
#include "records/station_database.h"
#include "records/serial_pool.h"
#include "records/serial_state.h"
#include "run_arguments.h"
#include "run_output.h"
#include "setup/image_report.h"
#include "setup/settings_choices.h"

namespace tavrel::cli {

class RunSession final : private EngineReports, private RecordNotices {
public:
    RunSession(std::FILE* out, const RunOptions& options, std::optional<ReadAddressRange> readRange);
    ~RunSession() override;
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;

    // The whole run; its exit code (exit_codes.h).
    int Execute();

private:
    struct Verdict {
        int ends = 0;
        bool passed = false;
    };

    // Set-up.
    int Refuse(int code, const std::string& why);
    bool Upgrading() const { return options_.operation == "upgrade"; }
    void SetUpStation();
    std::string Prepare();
    std::optional<int> OpenSerialState();
    std::optional<int> OpenRecord();
    std::optional<int> OpenDatabase();
    std::optional<int> OpenSerialPool();
    bool TakeFirstBlock();
    void HearLeaseNotice(const LeaseNotice& notice);
    void HearLineNotice(const LineNotice& notice);
    LineCosts CostsOfOutage();
    void SayOutage(const std::optional<std::string>& line);
    void FinishForwarding();
    // Search and start.
    int ExecuteSteps();
    bool Takes(int ch) const;
    bool StartedAtSearch(int ch) const;
    bool AnyStepBegun() const;
    bool SearchAnswered(std::size_t searched) const;
    void ReportPortsNotTaken(std::size_t searched);
    std::optional<int> StartOperation(std::size_t searched);
    void StartChosenOperation(Operation operation);
    void UpgradeTheRest(const std::vector<int>& ready);
    int SwitchToStandAlone(const std::vector<int>& ready);
    bool FollowDownloadedBoxes(const std::vector<int>& started);
    bool FollowStandAlone(const std::vector<int>& boxes);
    // Ends.
    void CountStep(const ChipOutcome& outcome);
    void EndInterruptedSteps(const std::vector<int>& started);
    bool SaveReadFlash();

    // What the engine reports to the run.
    void chipEnded(const ChipOutcome& outcome) override;
    void serialNumberUsed() override;
    void mainFlashTakenOver(int channel) override;
    void mainFlashReadShown(int channel) override;
    void nvmImageRead() override;
    void totalsDumpDue() override;
    // What the record follower tells of rows and numbers it could not keep.
    void rowNotWritten(const ChipResult& row, const RecordSink& sink) override;
    void serialNotSpent(const std::string& error) override;
    void serialNotKept(int channel, std::uint64_t next, const std::string& error) override;

    const RunOptions& options_;
    const std::optional<ReadAddressRange> readRange_;
    std::FILE* out_;
    std::FILE* messages_;  // panel lines and plain results
    InterruptWatch interrupts_;
    CsvRecord record_;
    StationDatabase database_;
    std::optional<DatabaseSink> databaseSink_;
    // What the forwarder's thread tells reaches the panel through the event loop; gone
    // with the run (after the forwarder), so a late notice reaches nothing.
    std::unique_ptr<QObject> lineNotices_;
    std::unique_ptr<LineForwarder> forwarder_;
    std::string lineUri_;  // the line's server, when rows go to it
    std::string lineKey_;  // that server in the station's outbox (LineDatabaseKey)
    LineOutage outage_;  // what the server's absence costs, as the panel says it
    SerialState serials_;
    std::uint64_t commandStartedUs_ = 0;
    std::vector<DevicePortLister::Skipped> skippedPorts_;
    std::vector<std::string> searchedPorts_;  // as listed for the search, in channel order
    std::string recordError_;  // why a row could not be written, the first time
    std::string runError_;     // why the run ended before or without its chips
    RunSummary summary_;
    std::array<Verdict, kChannelCount> verdicts_{};
    HeadlessPlatform headless_;
    DevicePortLister lister_;
    std::array<qtio::QtSerialPort, kChannelCount> ports_;
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<Station> station_;
    SettingsChoices choices_;  // what the settings are gathered from, as the window's controls
    std::unique_ptr<StationSerialNumbers> hostSerials_;
    ReadBackOrigin readBack_;
    std::optional<RecordFollower> follower_;
    PanelToStream panelOut_;
    std::unique_ptr<ProgressReport> progress_;
    std::unique_ptr<RunOutput> output_;
    // The line's numbers from a pool (--serial-pool): what its worker tells reaches the
    // run through the event loop, and ends before the pool and the station file it uses.
    std::unique_ptr<PooledSerialNumbers> pool_;
    std::unique_ptr<QObject> poolNotices_;
    std::unique_ptr<PoolLeaser> leaser_;
    int leaseNoticesHeard_ = 0;
};

}  // namespace tavrel::cli
