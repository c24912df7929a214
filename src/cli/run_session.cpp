#include "run_session.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

#include "cli_session.h"
#include "engine/chip_outcome.h"
#include "engine/command_sending.h"
#include "engine/firmware_upgrade.h"
#include "engine/operation.h"
#include "engine/port_discovery.h"
#include "engine/supervision.h"
#include "event_wait.h"
#include "exit_codes.h"
#include "output_target.h"
#include "records/pg_connection.h"
#include "records/panel_log.h"
#include "setup/object_loading.h"
#include "setup/operation_with_choices.h"
#include "setup/part_setup.h"
#include "setup/project_setup.h"
#include "text/integer_text.h"
#include "text/text_format.h"

namespace tavrel::cli {

namespace {

// A box gets as long to answer the search as the search's own allowance (500 ticks); the
// wait ends as soon as every opened port has answered.
constexpr int kSearchWaitMs = 5000;
constexpr int kSettleAfterSearchMs = 100;
constexpr int kProgressIntervalMs = 250;  // a few times a second: readable, and cheap on a slow terminal
constexpr int kStepWaitMs = 30 * 60 * 1000;  // far beyond any step; a stuck run still ends
// After an interrupt, running steps get this long to end or time out by themselves (the
// longest reply allowance is 20 s).
constexpr int kInterruptGraceMs = 30 * 1000;

constexpr const char* kInterrupted = "interrupted";

}  // namespace

RunSession::RunSession(std::FILE* out, const RunOptions& options, std::optional<ReadAddressRange> readRange)
    : options_(options), readRange_(readRange), out_(out),
      // With the image on standard output, everything else said goes to standard error.
      messages_(options.operation == "read-flash" && IsStandardOutput(options.operands[0]) ? stderr : out),
      lister_(options.ports.empty() ? DevicePortLister() : DevicePortLister(PortPatterns(options.ports))),
      panelOut_(messages_, options.json) {
    platform_ = std::make_unique<Platform>(Platform{headless_.clock, headless_.prompts, headless_.random,
                                                    headless_.beep, lister_, headless_.dialogs, {}});
    for (int i = 0; i < kChannelCount; ++i) platform_->ports[i] = &ports_[i];
    station_ = std::make_unique<Station>(*platform_);
    hostSerials_ = std::make_unique<StationSerialNumbers>(station_->settings);
    follower_.emplace(*station_, static_cast<RecordNotices&>(*this));
    if (options.station) follower_->origin.station = *options.station;
    follower_->origin.operatorName = options.operatorName;
    follower_->origin.lot = options.lot;
    if (!options.quiet) station_->panel.setListener(&panelOut_);
    // Progress on a terminal only, and never in the way of what quiet asks for.
    const bool terminal = !options.quiet && ::isatty(::fileno(stderr)) == 1;
    progress_ = std::make_unique<ProgressReport>(*station_, terminal ? stderr : nullptr,
                                                 options.json && !options.quiet ? out : nullptr);
    panelOut_.beforeLine = [this] { progress_->ClearLine(); };
    output_ = std::make_unique<RunOutput>(out, messages_, options, readRange, summary_);
    output_->beforeRow = [this] { progress_->ClearLine(); };
    headless_.prompts.allowOutside = options.allowOutside;
    // From the first signal on, an automatic sequence starts no next command.
    interrupts_.onFirstSignal = [this] { station_->state.stopSequencesWith = kInterrupted; };
}

RunSession::~RunSession() { station_->panel.setListener(nullptr); }

int RunSession::Execute() {
    int code = ExecuteSteps();
    if (leaser_) leaser_->Stop();
    // Chips refused only because the line's server was away and no leased number was left.
    if (pool_ && pool_->refusedUnreachable() && !pool_->anySpent() && code != kExitOk) code = kExitSetup;
    FinishForwarding();
    output_->Flush();
    progress_->ClearLine();
    for (qtio::QtSerialPort& port : ports_) port.close();
    // Rows a line system never got make the run a failure, whatever the chips did.
    if (!recordError_.empty() && code == kExitOk) code = kExitDataError;
    if (const int signal = interrupts_.signal()) code = kExitSignalBase + signal;
    if (options_.json) {
        std::fprintf(out_, "%s\n", SummaryJson(summary_, station_->totals, recordError_, runError_, code).c_str());
        std::fflush(out_);
    }
    return code;
}

// Ends the run before its chips with the reason, said on standard error and kept for the
// summary.
int RunSession::Refuse(int code, const std::string& why) {
    std::fprintf(stderr, "tavrel200-cli: %s\n", why.c_str());
    if (runError_.empty()) runError_ = why;
    return code;
}

// The station as a run starts it: the log folder, no part, no file; the engine's reports
// and the host's serial numbers come to the run.
void RunSession::SetUpStation() {
    Station& station = *station_;
    station.state.exeDirectory = ResolveExeDirectory(QCoreApplication::applicationFilePath().toStdString());
    station.state.quietProjectLoad = true;
    ApplyStationDefaults(station);
    station.reportTo(*this);
    // The line's keeper hears of each number first; the choices hold where it is, as the
    // window's edit does.
    hostSerials_->keep = [this](std::uint32_t number, std::uint64_t next) {
        return pool_ ? pool_->Keep(number, next) : follower_->SpendSerial(next);
    };
    hostSerials_->moved = [this](std::uint32_t next) {
        choices_.serialStart = SerialStartText(next, choices_.decimalSerial);
    };
    station.serialNumbers = hostSerials_.get();
    station.state.readChipUidAfterAuto = options_.readUid;
    // No file lying in the working folder changes what a run does: firmware comes only
    // from --firmware, and boxes are upgraded only by the upgrade operation.
    station.state.upgradeOnSearch = Upgrading();
    // An upgrade a box asks for at the search is this run's own upgrade.
    if (Upgrading())
        for (ProgrammerChannel& channel : station.channels) channel.operation = Operation::Upgrade;
}

// Whether the search gave the run this channel's box: a ready programmer, or for an
// upgrade any box that takes the firmware (asking for it, or older than it).
bool RunSession::Takes(int ch) const {
    const ProgrammerChannel& channel = station_->channels[ch];
    if (Upgrading()) return channel.identified || (channel.olderFirmware && channel.port && channel.port->isOpen());
    return channel.identified && !channel.upgrading;
}

// An upgrade a box asked for at the search has started, even if its line dropped since:
// it gets its row, and is no port left out.
bool RunSession::StartedAtSearch(int ch) const {
    return Upgrading() && (station_->channels[ch].busy || verdicts_[ch].ends > 0);
}

bool RunSession::AnyStepBegun() const {
    for (int ch = 0; ch < kChannelCount; ++ch)
        if (station_->channels[ch].busy || verdicts_[ch].ends > 0) return true;
    return false;
}

// The line's serial-state file, opened and shown as the host's next number; the exit code
// when it is refused.
std::optional<int> RunSession::OpenSerialState() {
    Station& station = *station_;
    // A number file for a project that hands out none contradicts it. The project's
    // switch is the station's setting (the window's box follows it).
    if (station.settings.snEnabled == 0) {
        runError_ = "--serial-state: the project gives no serial numbers (CheckBoxSN is off)";
        return UsageError(runError_);
    }
    // The host writes the line's numbers, starting from the file's.
    serials_.onShown = [this](std::uint32_t next) {
        choices_.serialStart = SerialStartText(next, choices_.decimalSerial);
        choices_.hostSerialNumbers = true;
    };
    if (!serials_.Open(station, options_.serialState))
        return Refuse(kExitSetup, "serial state \"" + options_.serialState + "\": " + serials_.error());
    follower_->keepSerialsIn(serials_);
    follower_->nextSerial = station.settings.snValue;
    return std::nullopt;
}

// Opened (a new file gets its header) once the arguments have held up against the
// project: a usage error writes nothing.
std::optional<int> RunSession::OpenRecord() {
    std::string error;
    if (!record_.Open(options_.record, error)) {
        recordError_ = "cannot open the record: " + error;
        return Refuse(kExitSetup, "cannot open \"" + options_.record + "\": " + error);
    }
    follower_->addSink(record_);
    if (record_.cutBytes() > 0)
        std::fprintf(stderr, "tavrel200-cli: %s: cut off an incomplete last row (%zu bytes)\n", options_.record.c_str(),
                     record_.cutBytes());
    return std::nullopt;
}

// The station's database, opened before any chip starts: a run whose rows it cannot keep
// does not start. With the line's server, rows wait in the station's file and a forwarder
// sends them.
std::optional<int> RunSession::OpenDatabase() {
    std::string error;
    DatabaseTarget target;
    if (options_.database) target = *ParseDatabaseTarget(*options_.database, error);  // checked with the arguments
    else target = {DatabaseTarget::Kind::Sqlite, {}, {}};
    if (target.kind == DatabaseTarget::Kind::None) return std::nullopt;
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    const bool server = target.kind == DatabaseTarget::Kind::Postgres;
    const std::string path = server ? (options_.outbox.empty() ? DefaultStationDatabase(program) : options_.outbox)
                             : target.path.empty() ? DefaultStationDatabase(program)
                                                   : target.path;
    if (!database_.Open(path, error)) {
        recordError_ = "cannot open the station database: " + error;
        return Refuse(kExitSetup, "station database: " + error);
    }
    lineKey_ = server ? LineDatabaseKey(target.connect) : std::string();
    databaseSink_.emplace(database_, lineKey_);
    follower_->addSink(*databaseSink_);
    if (!server) return std::nullopt;
    lineUri_ = target.connect;
    for (const LineBacklog& backlog : database_.RowsWaitingElsewhere(lineKey_))
        station_->panel.AddMessageLine(WaitingElsewhereText(backlog));
    lineNotices_ = std::make_unique<QObject>();
    QObject* notices = lineNotices_.get();
    forwarder_ = std::make_unique<LineForwarder>(path, target.connect, [this, notices](const LineNotice& notice) {
        QMetaObject::invokeMethod(notices, [this, notice] { HearLineNotice(notice); }, Qt::QueuedConnection);
    });
    databaseSink_->onStored = [this] {
        forwarder_->Wake();
        if (outage_.active()) SayOutage(outage_.Changed(CostsOfOutage()));
    };
    forwarder_->Start();
    return std::nullopt;
}

// The line's numbers from the pool: a block in hand before any chip starts (leased now
// when none is), then the next one leased in the background as they run low. Without the
// line's server the pool is in the station's own file. The exit code when no number can
// be had.
std::optional<int> RunSession::OpenSerialPool() {
    Station& station = *station_;
    std::string error;
    DatabaseTarget target;
    if (options_.database) target = *ParseDatabaseTarget(*options_.database, error);
    const bool server = target.kind == DatabaseTarget::Kind::Postgres;
    const ProgrammingSettings& settings = station.settings;
    if (settings.snIncrement == 0) return Refuse(kExitSetup, "serial pool: the project's serial numbers step by 0");
    const PoolRequest request{options_.serialPool, follower_->origin.station, station.chip.PartName, settings.snValue,
                              settings.snIncrement, options_.serialBlock};
    pool_ = std::make_unique<PooledSerialNumbers>(*hostSerials_, database_.connection(), server ? target.connect : "",
                                                  request);
    pool_->show = [this](std::uint32_t next) {
        station_->settings.snValue = next;
        choices_.serialStart = SerialStartText(next, choices_.decimalSerial);
        choices_.hostSerialNumbers = true;
    };
    if (server) {
        poolNotices_ = std::make_unique<QObject>();
        QObject* notices = poolNotices_.get();
        leaser_ = std::make_unique<PoolLeaser>(database_.path(), target.connect, request,
                                               [this, notices](const LeaseNotice& notice) {
                                                   QMetaObject::invokeMethod(
                                                       notices, [this, notice] { HearLeaseNotice(notice); },
                                                       Qt::QueuedConnection);
                                               });
        pool_->wantBlock = [this] { leaser_->Request(); };
        leaser_->Start(true);
        if (!TakeFirstBlock()) return Refuse(kExitDataError, "interrupted before anything started");
    } else {
        pool_->wantBlock = [this, request] {
            LeaseFailure failure;
            LeaseBlock(database_.connection(), nullptr, {}, request, failure);
            pool_->setLeaseFailure(failure);
        };
        if (!pool_->Refresh()) pool_->wantBlock();
    }
    station.serialNumbers = pool_.get();
    if (pool_->Refresh()) return std::nullopt;
    const LeaseFailure& failure = pool_->leaseFailure();
    if (failure.unreachable)
        return Refuse(kExitSetup, "Line database unreachable: " + failure.why + "; this station holds no numbers of pool \"" +
                                      options_.serialPool + "\"");
    return Refuse(kExitSetup, "serial pool: " + failure.why);
}

// The worker's first answer, a whole block in hand or why not, before any chip starts: the
// event loop runs meanwhile, so a signal ends the wait (false). The connection's own time
// limits end the lease well within the bound.
bool RunSession::TakeFirstBlock() {
    constexpr int kFirstLeaseMs = 60 * 1000;
    qtio::RunEventsUntil([this] { return leaseNoticesHeard_ > 0 || interrupts_.signal() != 0; }, kFirstLeaseMs);
    if (interrupts_.signal()) return false;
    if (leaseNoticesHeard_ == 0)
        pool_->setLeaseFailure({"no answer within " + std::to_string(kFirstLeaseMs / 1000) + " s", true});
    return true;
}

// What the pool's worker found: the failure chips are refused with while no number is in
// hand, and blocks an operator released.
void RunSession::HearLeaseNotice(const LeaseNotice& notice) {
    ++leaseNoticesHeard_;
    pool_->setLeaseFailure(notice.failure);
    if (notice.failure.unreachable) SayOutage(outage_.Lost(CostsOfOutage(), notice.failure.why));
    // The pool's server answered and no row waits for it: the outage, if the pool began
    // it, is over.
    else if (outage_.active() && notice.failure.why.empty() && database_.RowsWaiting(lineKey_) == 0)
        SayOutage(outage_.Back(CostsOfOutage()));
    if (!notice.failure.why.empty() && !notice.failure.unreachable)
        station_->panel.AddMessageLine("Serial pool: " + notice.failure.why);
    for (const PoolLease& lease : notice.released)
        station_->panel.AddMessageLine(Printf("Serial pool \"%s\": the block 0x%08llX up to 0x%08llX was released by an "
                                              "operator; this station uses it no more",
                                              lease.pool.c_str(), static_cast<unsigned long long>(lease.next),
                                              static_cast<unsigned long long>(lease.pastLast)));
}

// The forwarder's notices, on the event loop.
void RunSession::HearLineNotice(const LineNotice& notice) {
    switch (notice.kind) {
    case LineNotice::Kind::Unreachable: SayOutage(outage_.Lost(CostsOfOutage(), notice.why)); break;
    case LineNotice::Kind::ReachableAgain: SayOutage(outage_.Back(CostsOfOutage())); break;
    case LineNotice::Kind::Refused: station_->panel.AddMessageLine(notice.text()); break;
    }
}

// Rows in the station's outbox, and with the line's pool the numbers the station holds.
LineCosts RunSession::CostsOfOutage() {
    LineCosts costs{database_.RowsWaiting(lineKey_), std::nullopt, forwarder_ ? forwarder_->sent() : 0};
    if (leaser_) {
        const PoolRequest& request = pool_->request();
        costs.numbersLeft = NumbersLeft(database_.connection(), lineUri_, request.pool, request.station);
    }
    return costs;
}

void RunSession::SayOutage(const std::optional<std::string>& line) {
    if (line) station_->panel.AddMessageLine(*line);
}

// The rows of the run go to the line's server now if it takes them, within a bound that a
// server holding a lock or a dead link cannot stretch; those it cannot take stay in the
// station's outbox for the next run, and the run says so.
void RunSession::FinishForwarding() {
    if (!forwarder_) return;
    constexpr int kLastSendMs = 20 * 1000;  // a few connection attempts', or two statements' time
    forwarder_->Finish();
    const bool signalledBefore = interrupts_.signal() != 0;
    qtio::RunEventsUntil([&] { return forwarder_->done() || (!signalledBefore && interrupts_.signal()); }, kLastSendMs);
    forwarder_->Stop();  // cancels a statement still under way; a worker stuck past that is left behind
    QCoreApplication::processEvents();  // the forwarder's last notices
    if (const std::int64_t waiting = database_.RowsWaiting(lineKey_); waiting > 0)
        station_->panel.AddMessageLine("Line database: " + std::to_string(waiting) +
                                       (waiting == 1 ? " row left in the outbox \"" : " rows left in the outbox \"") +
                                       database_.path() + (waiting == 1 ? "\"; it goes" : "\"; they go") +
                                       " with the next run for this line database");
}

int RunSession::ExecuteSteps() {
    Station& station = *station_;
    SetUpStation();
    if (Upgrading()) {
        LoadFirmwareFile(station, options_.firmware);
        if (!station.state.firmwareFileValid)
            return Refuse(kExitSetup, "\"" + options_.firmware + "\" is not a valid firmware file");
    } else if (std::string problem = Prepare(); !problem.empty()) {
        runError_ = std::move(problem);  // said on standard error already
        return kExitSetup;
    }
    if (options_.serialRange != 0) choices_.serialRange = std::to_string(options_.serialRange);
    if (!options_.serialState.empty())
        if (const std::optional<int> refused = OpenSerialState()) return *refused;
    if (!options_.serialPool.empty() && station.settings.snEnabled == 0) {
        runError_ = "--serial-pool: the project gives no serial numbers (CheckBoxSN is off)";
        return UsageError(runError_);
    }

    if (options_.operation == "read-flash")
        if (const std::string problem = OutputNotWritable(options_.operands[0]); !problem.empty())
            return Refuse(kExitSetup, "read-flash OUTPUT: " + problem);

    if (!options_.record.empty())
        if (const std::optional<int> refused = OpenRecord()) return *refused;
    if (const std::optional<int> refused = OpenDatabase()) return *refused;
    if (!options_.serialPool.empty())
        if (const std::optional<int> refused = OpenSerialPool()) return *refused;

    // Rows are watched from the search on: a box that asks for the firmware is upgraded as
    // soon as it answers.
    follower_->addSink(*output_);
    QTimer supervision;
    QObject::connect(&supervision, &QTimer::timeout, [&station] { SuperviseChannels(station); });
    supervision.start(10);

    ListProgrammerPorts(station);
    skippedPorts_ = lister_.skipped();
    station.state.channelCount = station.ports.size() <= 4 ? 4 : 8;
    SearchProgrammers(station);
    searchedPorts_ = station.ports;  // a hang-up takes its port off the list
    const std::size_t searched = std::min<std::size_t>(searchedPorts_.size(), station.state.channelCount);
    qtio::RunEventsUntil([&] { return SearchAnswered(searched) || interrupts_.signal(); }, kSearchWaitMs);
    // A line that drops right after its answer is seen an event or two later: let those
    // arrive before the boxes are counted.
    qtio::RunEventsUntil([&] { return interrupts_.signal() != 0; }, kSettleAfterSearchMs);
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, [this] { progress_->Sample(); });
    progress.start(kProgressIntervalMs);
    // Interrupted this early, nothing starts; an upgrade a box asked for at the search
    // still ends below, so no box is left with half its firmware.
    // A run refused after the search (too few boxes for --expect) still lets an upgrade
    // a box asked for at the search end below, with its row; the refusal is the verdict.
    std::optional<int> refused;
    if (!interrupts_.signal()) refused = StartOperation(searched);
    if (refused && !(Upgrading() && AnyStepBegun())) return *refused;

    // Started: every channel still at its step, and every one whose step already ended
    // (inside the command, or an upgrade that a box asked for at the search).
    std::vector<int> started;
    for (int ch = 0; ch < kChannelCount; ++ch)
        if (station.channels[ch].busy || verdicts_[ch].ends > 0) started.push_back(ch);
    summary_.started = static_cast<int>(started.size());
    if (started.empty())
        return Refuse(kExitDataError, interrupts_.signal() ? "interrupted before anything started"
                                                           : options_.operation + " started on no programmer");
    // An interrupt starts nothing new but lets the running steps end or time out, for a
    // while; the programmers are not left in the middle of a command.
    qtio::RunEventsUntil([&] {
        const bool running = std::any_of(started.begin(), started.end(), [&](int ch) { return station.channels[ch].busy; });
        return !running || interrupts_.graceOver(kInterruptGraceMs);
    }, kStepWaitMs);
    supervision.stop();
    progress.stop();
    progress_->ClearLine();
    output_->Flush();

    // The verdict is the steps' own: every started channel ended its step exactly once,
    // and passed.
    EndInterruptedSteps(started);
    bool passed = true;
    for (int ch : started) passed = passed && !station.channels[ch].busy && verdicts_[ch].ends == 1 && verdicts_[ch].passed;
    if (passed && options_.operation == "read-flash") passed = SaveReadFlash();
    if (refused) return *refused;
    if (options_.follow && !interrupts_.signal()) passed = FollowDownloadedBoxes(started) && passed;
    return passed ? 0 : 1;
}

// The boxes the search gave, counted and named; then the operation on them. Nothing when
// steps started, else the run's exit code (3, 4, or an offline run's verdict).
std::optional<int> RunSession::StartOperation(std::size_t searched) {
    Station& station = *station_;
    // Only boxes still there count: one that answered and then dropped its line is gone.
    std::vector<int> ready;
    for (std::size_t ch = 0; ch < searched; ++ch)
        if (Takes(static_cast<int>(ch))) ready.push_back(static_cast<int>(ch));
    const int readyCount = static_cast<int>(ready.size());
    const bool portsLeftOver = searchedPorts_.size() > searched;
    if (options_.verbose || !skippedPorts_.empty() || readyCount < static_cast<int>(searched) ||
        readyCount < options_.expect || portsLeftOver)
        ReportPortsNotTaken(searched);
    bool anyStarted = !ready.empty();
    for (std::size_t ch = 0; ch < searched; ++ch) anyStarted = anyStarted || StartedAtSearch(static_cast<int>(ch));
    if (!anyStarted) {
        // A port named but not there (an unplugged adapter's by-id link) is no port found.
        const auto there = [](const DevicePortLister::Skipped& port) { return ::access(port.path.c_str(), F_OK) == 0; };
        const bool anyPort = searched > 0 || std::any_of(skippedPorts_.begin(), skippedPorts_.end(), there);
        return anyPort ? Refuse(kExitNoneUsable, "no usable programmer: every port found was left out")
                       : Refuse(kExitNoProgrammer, "no programmer connected (no port found)");
    }
    if (readyCount < options_.expect)
        return Refuse(kExitNoProgrammer, std::to_string(readyCount) + " of " + std::to_string(options_.expect) +
                                             " expected programmers answered; nothing started");
    if (readRange_) {
        station.readAddress.readAddress = readRange_->address;
        station.readAddress.readLength = readRange_->length;
    }
    for (ProgrammerChannel& channel : station.channels) channel.lastStepFailed = false;
    commandStartedUs_ = station.clock().monotonicMicroseconds();
    if (options_.operation == "offline") return SwitchToStandAlone(ready);
    if (Upgrading()) UpgradeTheRest(ready);
    else StartChosenOperation(*OperationForWord(options_.operation));
    return std::nullopt;
}

// The operation with the settings gathered from the run's choices, as the window's command
// gathers them from its controls; a serial-number text that is not a number ends it, said
// as the window's error box says it.
void RunSession::StartChosenOperation(Operation operation) {
    try {
        tavrel::StartWithChoices(*station_, operation, choices_);
    } catch (const ConvertError& error) {
        station_->prompts().error(error.what());
    }
}

// Every port the search opened has answered, one way or another (found, asked for an
// upgrade, older firmware, something else), or its line dropped.
bool RunSession::SearchAnswered(std::size_t searched) const {
    for (std::size_t ch = 0; ch < searched; ++ch) {
        const ProgrammerChannel& channel = station_->channels[ch];
        if (channel.port && channel.port->isOpen() && !channel.identified && channel.searchNote.empty()) return false;
    }
    return true;
}

// upgrade: the boxes that asked for the firmware took it at the search already (some may
// be done); every other one found takes it now.
void RunSession::UpgradeTheRest(const std::vector<int>& ready) {
    for (int ch : ready) {
        ProgrammerChannel& channel = station_->channels[ch];
        if (channel.upgrading || verdicts_[ch].ends > 0) continue;
        channel.rxCount = 0;
        channel.operation = Operation::Upgrade;
        StartFirmwareUpgrade(*station_, ch);
    }
}

// offline: each ready box is told to program chips by itself, one row each.
int RunSession::SwitchToStandAlone(const std::vector<int>& ready) {
    Station& station = *station_;
    station.panel.AddMessageLine("Start Off-Line Programming......");
    for (int ch : ready) SendRestart(station, ch);
    summary_.started = static_cast<int>(ready.size());
    qtio::RunEventsUntil([] { return false; }, 200);  // let the restart commands go out
    bool allSwitched = true;
    for (int ch : ready) {
        const ProgrammerChannel& channel = station.channels[ch];
        ChipResult result = follower_->Base(ch, Operation::Offline, station.clock().monotonicMicroseconds() - commandStartedUs_);
        result.ok = channel.port && channel.port->isOpen();
        result.message = result.ok ? "switched to stand-alone programming" : "not switched: " + channel.portName + " hung up";
        result.outcome = VerdictWord(result.ok ? ChipVerdict::Passed : ChipVerdict::ProgrammerGone);
        ++(result.ok ? summary_.passed : summary_.failed);
        allSwitched = allSwitched && result.ok;
        follower_->Write(result);
    }
    const bool followedToTheEnd = !options_.follow || FollowStandAlone(ready);
    return allSwitched && followedToTheEnd && summary_.ngRows == 0 ? 0 : 1;
}

// download --follow: the boxes the download passed on work by themselves from its end (its
// restart), and are followed from there, so every chip of their ranges is heard and its
// number known.
bool RunSession::FollowDownloadedBoxes(const std::vector<int>& started) {
    std::vector<int> boxes;
    for (int ch : started)
        if (verdicts_[ch].passed) boxes.push_back(ch);
    return !boxes.empty() && FollowStandAlone(boxes) && summary_.ngRows == 0;
}

// offline --follow: the boxes program chips by themselves, and each completion one reports
// becomes a row (through chipEnded), until a signal ends the run. A box whose line drops is
// said on the panel and followed no longer; false when every box has gone.
bool RunSession::FollowStandAlone(const std::vector<int>& boxes) {
    const auto open = [this](int ch) {
        const ProgrammerChannel& channel = station_->channels[ch];
        return channel.port && channel.port->isOpen();
    };
    const auto anyOpen = [&] { return std::any_of(boxes.begin(), boxes.end(), open); };
    if (options_.verbose) std::fprintf(stderr, "tavrel200-cli: following %zu programmers until a signal\n", boxes.size());
    while (anyOpen() && !interrupts_.signal()) qtio::RunEventsUntil([&] { return !anyOpen() || interrupts_.signal(); }, kStepWaitMs);
    if (anyOpen()) return true;
    runError_ = "every programmer followed has gone";
    std::fprintf(stderr, "tavrel200-cli: %s\n", runError_.c_str());
    return false;
}

// Every chip that ends, by the host's step or by the programmer's own report, becomes a
// record row and, with --json, a JSON line.
void RunSession::chipEnded(const ChipOutcome& outcome) {
    // The summary counts the ends that made a row, so its counts and the rows agree.
    const bool rowMade = follower_->ChipEnded(outcome).has_value();
    if (rowMade && !outcome.standalone()) CountStep(outcome);
}

// After a chip has passed: the host's copy of the number follows the programmer's, when the
// host gives the numbers.
void RunSession::serialNumberUsed() {
    if (choices_.hostSerialNumbers && choices_.serialNumbers) hostSerials_->FollowPassingChip();
}

void RunSession::mainFlashTakenOver(int channel) { readBack_ = NameReadBackImage(*station_, channel); }

void RunSession::mainFlashReadShown(int /*channel*/) {
    RefreshFlashChecksums(*station_, station_->chip.FlashStart, station_->chip.FlashEnd);
    SayReadBackImage(*station_, readBack_);
}

void RunSession::nvmImageRead() { ReportNvmData(*station_, choices_, true); }

void RunSession::totalsDumpDue() { WritePeriodicDump(*station_); }

void RunSession::rowNotWritten(const ChipResult& row, const RecordSink& sink) {
    if (databaseSink_ && &sink == &*databaseSink_) {
        std::fprintf(stderr, "tavrel200-cli: cannot store a row for channel %d in \"%s\": %s\n", row.channel,
                     database_.path().c_str(), sink.error().c_str());
        if (recordError_.empty()) recordError_ = "station database: " + sink.error();
        return;
    }
    if (&sink != &record_) return;
    std::fprintf(stderr, "tavrel200-cli: cannot append a row for channel %d to \"%s\": %s\n", row.channel,
                 options_.record.c_str(), record_.error().c_str());
    if (recordError_.empty()) recordError_ = record_.error();
}

void RunSession::serialNotSpent(const std::string& error) {
    if (recordError_.empty()) recordError_ = "serial state: " + error;
}

void RunSession::serialNotKept(int, std::uint64_t, const std::string& error) {
    std::fprintf(stderr, "tavrel200-cli: cannot write the next serial number to \"%s\": %s\n",
                 options_.serialState.c_str(), error.c_str());
    if (recordError_.empty()) recordError_ = "serial state: " + error;
}

// The run's summary and each channel's verdict, from every step that ends.
void RunSession::CountStep(const ChipOutcome& outcome) {
    const bool stopped = !Passed(outcome) && interrupts_.signal() && outcome.text == kInterrupted;
    (stopped                                    ? summary_.interrupted
     : outcome.verdict == ChipVerdict::TimedOut ? summary_.timedOut
     : Passed(outcome)                          ? summary_.passed
     : NoVerdict(outcome)                       ? summary_.abandoned
                                                : summary_.failed)++;
    ++verdicts_[outcome.channel].ends;
    verdicts_[outcome.channel].passed = Passed(outcome);
}

// Every port the search tried or the listing left out, with why it is not in the run.
void RunSession::ReportPortsNotTaken(std::size_t searched) {
    for (const auto& skipped : skippedPorts_)
        std::fprintf(stderr, "tavrel200-cli: %s: not used: %s\n", skipped.path.c_str(), skipped.reason.c_str());
    for (std::size_t ch = 0; ch < searched; ++ch) {
        const ProgrammerChannel& channel = station_->channels[ch];
        if (StartedAtSearch(static_cast<int>(ch))) continue;
        if (Takes(static_cast<int>(ch))) {
            if (options_.verbose)
                std::fprintf(stderr, "tavrel200-cli: %s: programmer ready on channel %zu\n", channel.portName.c_str(), ch + 1);
            continue;
        }
        const std::string why = !channel.searchNote.empty()                ? channel.searchNote
                                : channel.port && !channel.port->isOpen() ? std::string("the line dropped")
                                                                          : std::string("silent: no answer to the search");
        std::fprintf(stderr, "tavrel200-cli: %s: not used: %s\n", channel.portName.c_str(), why.c_str());
    }
    // Ports past the last channel are never searched.
    for (std::size_t i = searched; i < searchedPorts_.size(); ++i)
        std::fprintf(stderr, "tavrel200-cli: %s: not used: not searched, the run has %zu channels\n",
                     searchedPorts_[i].c_str(), searched);
}

// Steps still running when the grace after an interrupt ran out: each chip is NG, with a
// row saying why.
void RunSession::EndInterruptedSteps(const std::vector<int>& started) {
    if (!interrupts_.signal()) return;
    for (int ch : started) {
        if (!station_->channels[ch].busy) continue;
        const std::uint64_t now = station_->clock().monotonicMicroseconds();
        ChipResult result =
            follower_->Base(ch, *OperationForWord(options_.operation), now - station_->channels[ch].commandStartedUs);
        result.ok = false;
        result.outcome = VerdictWord(ChipVerdict::Abandoned);  // the run ended before its chip had a verdict
        result.message = kInterrupted;
        ++summary_.interrupted;
        ++verdicts_[ch].ends;
        verdicts_[ch].passed = false;
        follower_->Write(result);
    }
}

// The project or the part and file; empty when loaded, else why not (said on standard
// error, unless a question there said it already).
std::string RunSession::Prepare() {
    Station& station = *station_;
    std::string problem;
    if (!options_.project.empty()) {
        // The reading's result goes to the panel; a file that will not open, to stderr.
        const ProjectLoad load = LoadProject(station, choices_, options_.project);
        if (load.result == kProjectOk && station.state.fileLoaded) return {};
        problem = load.opened ? "project \"" + options_.project + "\" did not load" : load.message;
        std::fprintf(stderr, "tavrel200-cli: %s\n", problem.c_str());
        return problem;
    }
    if (!ChoosePartNamed(station, choices_, options_.part)) {
        problem = "no part named \"" + options_.part + "\" in the catalogue";
        std::fprintf(stderr, "tavrel200-cli: %s\n", problem.c_str());
        return problem;
    }
    const auto offset = [&] { return BinOffsetForAddress(station, options_.offset.value_or(station.chip.FlashStart)); };
    const ObjectLoad load = OpenObjectFile(station, choices_, options_.file, offset, CutFileAnswer(options_.allowNoEnd));
    ReportLoadFailure(load);
    // A run never programs from a file with bad lines in it.
    if (load.loaded && load.badLines == 0) return {};
    if (load.loaded) return "\"" + options_.file + "\" has bad lines; a run programs from none";
    return load.message.empty() ? "\"" + options_.file + "\" was not loaded" : load.message;
}

bool RunSession::SaveReadFlash() {
    const std::string& output = options_.operands[0];
    if (WriteFlashOutput(*station_, output, ChooseOutputFormat(output, options_.format).filter, out_)) return true;
    runError_ = "the chips were read, but the image could not be written to \"" + output + "\"";
    return false;
}

}  // namespace tavrel::cli
