#include "shell/station_records.h"

#include <chrono>
#include <utility>

#include "chips/serial_numbers.h"
#include "engine/firmware_upgrade.h"
#include "engine/operation.h"
#include "engine/status_report.h"
#include "records/row_ids.h"
#include "records/database_target.h"
#include "shell/app.h"
#include "text/integer_text.h"
#include "shell/log_files.h"
#include "shell/serial_number_dialog.h"
#include "text/text_encoding.h"

namespace tavrel {
namespace {

FileDialogSpec RecordFileDialog(const std::string& current) {
    FileDialogSpec dialog;
    dialog.title = "Production record: one row per chip, appended";
    dialog.filters = {{"CSV Files(*.csv)", "*.csv;*.CSV"}, {"All Files(*.*)", "*.*"}};
    dialog.defaultExtension = "csv";
    dialog.fileName = current;
    return dialog;
}

// The start value as the operator sees it; the command reads it from there too.
std::uint32_t SerialNumberShown(const App& app) {
    try {
        return static_cast<std::uint32_t>(StrToInt64(app.main.SNEdit1.text()));
    } catch (const ConvertError&) {
        return app.settings.snValue;  // the command itself names the field that is wrong
    }
}

// The step as the operator set it; the command reads it from there too. Nothing when it
// is no number (the command names the field).
std::optional<std::uint32_t> SerialStepShown(const App& app) {
    try {
        const std::int64_t step = StrToInt64(app.main.GainEdit.text());
        if (step > 0 && step <= 0xFFFF) return static_cast<std::uint32_t>(step);
    } catch (const ConvertError&) {
    }
    return std::nullopt;
}

}  // namespace

StationRecords::StationRecords(App& app, StationRecordFiles files, StationRowOrigin origin)
    : app_(app), commandLineRecord_(std::move(files.record)), serialStatePath_(std::move(files.serialState)),
      commandLineOrigin_(std::move(origin)), commandLineDatabase_(std::move(files.database)),
      programPath_(std::move(files.programPath)), follower_(app, *this), commandLinePool_(std::move(files.serialPool)) {
    follower_.addSink(record_);
    if (!serialStatePath_.empty()) follower_.keepSerialsIn(serials_);
    serials_.onShown = [this](std::uint32_t next) { ShowLineSerialNumber(app_, next); };
    app_.onChipEnded = [this](const ChipOutcome& outcome) { follower_.ChipEnded(outcome); };
    app_.onCommandStarting = [this](Operation operation) { return CommandStarting(operation); };
    app_.onSerialNumberSpending = [this](std::uint32_t number, std::uint64_t next) {
        return pool_ ? pool_->Keep(number, next) : follower_.SpendSerial(next);
    };
    app_.main.ProductionRecord1.onClick = [this] { app_.RunCommand([this] { ProductionRecord1Click(); }); };
    app_.main.OperatorAndLot1.onClick = [this] { app_.RunCommand([this] { OperatorAndLot1Click(); }); };
}

StationRecords::~StationRecords() {
    StopPool();
    if (forwarder_) {
        // One last try for the rows of the session, as long as a window may take to close;
        // what is left goes with the next start.
        constexpr std::chrono::seconds kLastSend{3};
        forwarder_->Finish();
        if (!forwarder_->Join(kLastSend)) forwarder_->Stop();
    }
    app_.onChipEnded = nullptr;
    app_.onCommandStarting = nullptr;
    app_.onSerialNumberSpending = nullptr;
    app_.main.ProductionRecord1.onClick = nullptr;
    app_.main.OperatorAndLot1.onClick = nullptr;
}

void StationRecords::Start() {
    const std::string& file = commandLineRecord_.empty() ? app_.state.recordFileSetting : commandLineRecord_;
    if (!file.empty()) UseRecordFile(file);
    OpenDatabase();
    if (!serialStatePath_.empty()) TakeSerialState();
    RowOrigin& origin = follower_.origin;
    const AppState& kept = app_.state;
    if (commandLineOrigin_.station) origin.station = *commandLineOrigin_.station;
    else if (!kept.stationSetting.empty()) origin.station = kept.stationSetting;
    origin.operatorName = commandLineOrigin_.operatorName.value_or(kept.operatorSetting);
    origin.lot = commandLineOrigin_.lot.value_or(kept.lotSetting);
    ShowOrigin();
    // Whoever starts the program starts a shift here: they say who they are and which lot
    // is on the bench, or confirm what the last start left.
    if (recording() && !(commandLineOrigin_.operatorName && commandLineOrigin_.lot)) OperatorAndLot1Click();
    // A block in hand before the first command: leased now, in the background with a server.
    if (!serialPool().empty() && database_.isOpen() && !app_.chip.PartName.empty() && app_.main.CheckBoxSN.checked())
        if (const std::optional<PoolRequest> request = PoolRequestShown()) {
            UsePool(*request);
            if (!pool_->Refresh()) pool_->wantBlock();
        }
}

void StationRecords::OperatorAndLot1Click() {
    const RowOrigin& origin = follower_.origin;
    const OperatorAndLot current{origin.operatorName, origin.lot};
    const std::optional<OperatorAndLot> entered = AskOperatorAndLot(app_, current);
    if (!entered) return;
    if (*entered != current) TakeOperatorAndLot(*entered);
    // GenLogX.cfg is GBK: a text it cannot carry would come back as another one, so none is
    // kept in its place and the next start asks again.
    const auto keep = [this](const std::string& text, std::string& setting) {
        const bool keepable = GbkToUtf8(Utf8ToGbk(text)) == text;
        setting = keepable ? text : std::string();
        if (!keepable)
            app_.panel.AddMessageLine("\"" + text + "\" cannot be kept in GenLogX.cfg (GBK): rows carry it until the "
                                      "program ends; enter it again after a restart.");
    };
    keep(entered->operatorName, app_.state.operatorSetting);
    keep(entered->lot, app_.state.lotSetting);
    WriteLogConfiguration(app_);
}

// A new operator or lot is a new run: the rows of each can be told apart by their run id.
void StationRecords::TakeOperatorAndLot(const OperatorAndLot& entered) {
    RowOrigin& origin = follower_.origin;
    origin.runId = NewUuid();
    origin.operatorName = entered.operatorName;
    origin.lot = entered.lot;
    ShowOrigin();
    app_.panel.AddMessageLine("Operator \"" + origin.operatorName + "\", lot \"" + origin.lot +
                              "\": each chip's row names them from now on.");
}

void StationRecords::ShowOrigin() {
    const RowOrigin& origin = follower_.origin;
    const auto shown = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
    app_.main.StatusBarX.setPanelText(3, "Station " + origin.station + "  Operator " + shown(origin.operatorName) +
                                             "  Lot " + shown(origin.lot));
}

// --db, else Database= in GenLogX.cfg, else the station's own file. One that cannot be
// used is told as a record file is; rows still go to the CSV record.
void StationRecords::OpenDatabase() {
    // Started again (settings read anew): the database is chosen anew. Rows not sent stay
    // in the outbox for the forwarder started next.
    StopForwarder();
    StopPool();  // its blocks are in the file closed now
    outage_.Forget();
    app_.state.lineOutage.clear();
    app_.main.markChanged();
    database_.Close();
    const std::string& named = commandLineDatabase_.empty() ? app_.state.databaseSetting : commandLineDatabase_;
    std::string error;
    std::optional<DatabaseTarget> target = named.empty() ? DatabaseTarget{DatabaseTarget::Kind::Sqlite, {}, {}}
                                                         : ParseDatabaseTarget(named, error);
    if (target && target->kind == DatabaseTarget::Kind::None) return;
    const bool server = target && target->kind == DatabaseTarget::Kind::Postgres;
    const std::string path = !target || server || target->path.empty() ? DefaultStationDatabase(programPath_)
                                                                         : target->path;
    if (!target || !database_.Open(path, error)) {
        const std::string text = "Chip database: " + error + ". Rows go to the production record only.";
        app_.panel.AddMessageLine(text);
        app_.prompts().error(text);
        return;
    }
    poolSource_ = server ? target->connect : std::string();
    lineKey_ = server ? LineDatabaseKey(target->connect) : std::string();
    if (!databaseSink_) follower_.addSink(databaseSink_.emplace(database_, lineKey_));
    databaseSink_->setForwarding(lineKey_);
    databaseSink_->onStored = nullptr;
    // The station's own file goes unsaid, as the log folder does; a database chosen is named.
    if (!named.empty())
        app_.panel.AddMessageLine("Chip database: each chip's row is kept in \"" + path + "\"" +
                                  (server ? " and sent to the line database." : "."));
    if (server)
        for (const LineBacklog& backlog : database_.RowsWaitingElsewhere(lineKey_))
            app_.panel.AddMessageLine(WaitingElsewhereText(backlog));
    if (!server || !postToEventLoop) return;
    forwarder_ = std::make_unique<LineForwarder>(path, target->connect, [this](const LineNotice& notice) {
        postToEventLoop([this, notice] { HearLineNotice(notice); });
    });
    databaseSink_->onStored = [this] {
        forwarder_->Wake();
        if (outage_.active()) SayOutage(outage_.Changed(CostsOfOutage()));
    };
    forwarder_->Start();
}

void StationRecords::StopForwarder() {
    if (!forwarder_) return;
    forwarder_->Stop();
    forwarder_.reset();
}

// The forwarder's notices, on the event loop.
void StationRecords::HearLineNotice(const LineNotice& notice) {
    if (!forwarder_) return;  // one stopped since: its outage was said to end
    switch (notice.kind) {
    case LineNotice::Kind::Unreachable: SayOutage(outage_.Lost(CostsOfOutage(), notice.why)); break;
    case LineNotice::Kind::ReachableAgain: SayOutage(outage_.Back(CostsOfOutage())); break;
    case LineNotice::Kind::Refused: app_.panel.AddMessageLine(notice.text()); break;
    }
}

// Rows in the station's outbox, and with the line's pool the numbers the station holds.
LineCosts StationRecords::CostsOfOutage() {
    LineCosts costs{database_.isOpen() ? database_.RowsWaiting(lineKey_) : 0, std::nullopt, forwarder_ ? forwarder_->sent() : 0};
    if (pool_ && !poolSource_.empty()) {
        const PoolRequest& request = pool_->request();
        costs.numbersLeft = NumbersLeft(database_.connection(), poolSource_, request.pool, request.station);
    }
    return costs;
}

// On the panel, and in the station view's status line while the outage lasts.
void StationRecords::SayOutage(const std::optional<std::string>& line) {
    if (!line) return;
    app_.panel.AddMessageLine(*line);
    app_.state.lineOutage = outage_.status();
    app_.main.markChanged();
}

bool StationRecords::UseRecordFile(const std::string& path) {
    std::string error;
    if (!record_.Open(path, error)) {
        const std::string text = "Production record \"" + path + "\" cannot be opened: " + error +
                                 ". No rows are written until another file is chosen (File, Production Record).";
        app_.panel.AddMessageLine(text);
        app_.prompts().error(text);
        return false;
    }
    std::string line = "Production record: each chip's row goes to \"" + path + "\".";
    if (record_.cutBytes() > 0)
        line += " An incomplete last row (" + std::to_string(record_.cutBytes()) + " bytes) was cut off.";
    app_.panel.AddMessageLine(line);
    faultBoxShown_ = false;
    return true;
}

void StationRecords::ProductionRecord1Click() {
    if (record_.isOpen()) {
        const std::string question = "Each chip's row goes to \"" + record_.path() +
                                     "\".\nOK stops writing rows; Cancel keeps the record as it is.";
        if (app_.prompts().okCancel(question) != PromptAnswer::Ok) return;
        app_.panel.AddMessageLine("Production record stopped: no rows go to \"" + record_.path() + "\" any more.");
        record_.Close();
        app_.state.recordFileSetting.clear();
        WriteLogConfiguration(app_);
        return;
    }
    const auto choice = app_.prompts().saveFile(RecordFileDialog(app_.state.recordFileSetting));
    if (!choice || !UseRecordFile(choice->path)) return;
    // GenLogX.cfg is GBK: a name it cannot carry would bring back another file next time.
    if (GbkToUtf8(Utf8ToGbk(choice->path)) != choice->path) {
        app_.panel.AddMessageLine("The record file's name cannot be kept in GenLogX.cfg (GBK): rows go to it until "
                                  "the program ends; choose it again, or use --record, after a restart.");
        return;
    }
    app_.state.recordFileSetting = choice->path;
    WriteLogConfiguration(app_);
}

bool StationRecords::TakeSerialState() {
    if (serials_.open()) return true;
    follower_.nextSerial.reset();  // whoever held the file may have moved it on
    if (serials_.Lock(serialStatePath_)) return true;
    const std::string text = "Serial state \"" + serialStatePath_ + "\": " + serials_.error() +
                             ". Commands that give serial numbers are refused until it can be used.";
    app_.panel.AddMessageLine(text);
    app_.prompts().error(text);
    return false;
}

// With a serial-state file, a command that hands out serial numbers starts from the file's
// number (a project loaded since may have brought its own start value), and none starts
// without it: numbers taken from anywhere else could repeat ones already given.
bool StationRecords::CommandStarting(Operation operation) {
    if (operation == Operation::None) return true;
    const bool numbered = OperationGivesSerialNumbers(operation) && app_.main.CheckBoxSN.checked();
    const bool serialsNeeded = numbered && !serialStatePath_.empty();
    const std::uint32_t shown = SerialNumberShown(app_);
    app_.settings.snValue = shown;
    if (numbered && !serialPool().empty()) return NumbersFromPool(operation);
    if (serialsNeeded) {
        if (!TakeSerialState()) return false;  // the operator has been told why
        if (!BringSerialStateUpToDate()) {
            const std::string text = "Serial state \"" + serialStatePath_ + "\": " + serials_.error() +
                                     ". The command was not started.";
            app_.panel.AddMessageLine(text);
            app_.prompts().error(text);
            return false;
        }
    } else if (LineSerialInUse()) {
        // Channels still at work number their chips from the host's number, which every
        // command takes from the edit again: a value typed meanwhile must not take the
        // line back to numbers already given.
        if (*follower_.nextSerial <= kLastSerialNumber)
            serials_.Show(app_, static_cast<std::uint32_t>(*follower_.nextSerial));
    }
    if (app_.settings.snValue != shown)
        app_.panel.AddMessageLine("Serial numbers continue from " + SerialNumberText(app_.settings.snValue) +
                                  ", kept in \"" + serialStatePath_ + "\".");
    return true;
}

const std::string& StationRecords::serialPool() const {
    return commandLinePool_.empty() ? app_.state.serialPoolSetting : commandLinePool_;
}

// A command that hands out numbers takes them from the station's block of the pool, the
// window's edit showing the next; none starts without one in hand (a block is leased in
// the background, never while the window waits).
bool StationRecords::NumbersFromPool(Operation operation) {
    const auto refuse = [this](const std::string& why) {
        const std::string text = "Serial pool \"" + serialPool() + "\": " + why + ". The command was not started.";
        app_.panel.AddMessageLine(text);
        app_.prompts().error(text);
        return false;
    };
    // Boxes that number chips by themselves count on past anything the host spent: only a
    // range of their own, spent from the block as the download starts, keeps them inside it.
    if (operation == Operation::Offline)
        return refuse("in stand-alone programming the boxes number chips by themselves, past any leased block");
    if (operation == Operation::Download && !RangePerBoxShown())
        return refuse("after a download the programmers number chips by themselves, past the leased block, unless "
                      "每台数量 gives each its own numbers");
    if (!database_.isOpen()) return refuse("it needs the chips' database (Database= or --db), which is not open");
    const std::optional<PoolRequest> request = PoolRequestShown();
    if (!request) return refuse("the serial numbers' step (" + app_.main.GainEdit.text() + ") is no number from 1 to 65535");
    UsePool(*request);
    if (pool_->Refresh()) return true;
    pool_->wantBlock();
    if (pool_->Refresh()) return true;  // the file's own pool leases at once
    const LeaseFailure& failure = pool_->leaseFailure();
    if (failure.unreachable) return refuse("Line database unreachable: " + failure.why + "; no leased numbers are left");
    if (!failure.why.empty()) return refuse(failure.why);
    return refuse("a block of numbers is being leased from the line database; start the command again in a moment");
}

// Whether "每台数量" gives each box a range of its own.
bool StationRecords::RangePerBoxShown() const {
    try {
        return StrToInt64(app_.main.SNRangeEdit.text()) > 0;
    } catch (const ConvertError&) {
        return false;
    }
}

// What the window's project asks of the pool; nothing when its step is no number.
std::optional<PoolRequest> StationRecords::PoolRequestShown() const {
    const std::optional<std::uint32_t> step = SerialStepShown(app_);
    if (!step) return std::nullopt;
    return PoolRequest{serialPool(), follower_.origin.station, app_.chip.PartName, SerialNumberShown(app_), *step, 32};
}

// The keeper for this project's pool, made anew when the project's part or step changed.
void StationRecords::UsePool(const PoolRequest& request) {
    if (pool_ && pool_->request().pool == request.pool && pool_->request().part == request.part &&
        pool_->request().increment == request.increment)
        return;
    StopPool();
    pool_ = std::make_unique<PooledSerialNumbers>(app_.hostSerialNumbers(), database_.connection(), poolSource_, request);
    pool_->show = [this](std::uint32_t next) {
        app_.settings.snValue = next;
        ShowLineSerialNumber(app_, next);
    };
    if (poolSource_.empty()) {
        pool_->wantBlock = [this, request] {
            LeaseFailure failure;
            LeaseBlock(database_.connection(), nullptr, {}, request, failure);
            pool_->setLeaseFailure(failure);
        };
    } else {
        leaser_ = std::make_unique<PoolLeaser>(database_.path(), poolSource_, request, [this](const LeaseNotice& notice) {
            if (postToEventLoop) postToEventLoop([this, notice] { HearLeaseNotice(notice); });
        });
        pool_->wantBlock = [this] { leaser_->Request(); };
        leaser_->Start();
    }
    app_.serialNumbers = pool_.get();
}

void StationRecords::StopPool() {
    if (leaser_) leaser_->Stop();
    leaser_.reset();
    if (pool_) app_.serialNumbers = &app_.hostSerialNumbers();
    pool_.reset();
}

void StationRecords::HearLeaseNotice(const LeaseNotice& notice) {
    if (!pool_) return;
    // A pool the line's database refuses to make is a setup fault the operator must see
    // now, not at the next command.
    const bool newRefusal = notice.failure.poolRefused && notice.failure.why != pool_->leaseFailure().why;
    pool_->setLeaseFailure(notice.failure);
    if (notice.failure.unreachable) SayOutage(outage_.Lost(CostsOfOutage(), notice.failure.why));
    // The pool's server answered and no row waits for it: the outage, if the pool began
    // it, is over.
    else if (outage_.active() && notice.failure.why.empty() && database_.RowsWaiting(lineKey_) == 0)
        SayOutage(outage_.Back(CostsOfOutage()));
    if (newRefusal) {
        const std::string text = "Serial pool \"" + serialPool() + "\": " + notice.failure.why + ".";
        app_.panel.AddMessageLine(text);
        app_.prompts().error(text);
    }
    for (const PoolLease& lease : notice.released)
        app_.panel.AddMessageLine("Serial pool \"" + lease.pool + "\": the block from " +
                                  SerialNumberText(static_cast<std::uint32_t>(lease.next)) +
                                  " was released by an operator; this station uses it no more");
    if (notice.failure.why.empty()) pool_->Refresh();
}

// Once a command has used the file this session, the file's number is the line's: the
// start value typed in the edit no longer decides.
bool StationRecords::LineSerialInUse() const {
    return follower_.nextSerial && serials_.open() && app_.main.CheckBoxSN.checked();
}

// The file's number when this session first uses it, ours after that: written back first
// if a write to it failed since.
bool StationRecords::BringSerialStateUpToDate() {
    std::optional<std::uint64_t>& nextSerial = follower_.nextSerial;
    if (!nextSerial) {
        if (!serials_.Apply(app_)) return false;
        nextSerial = app_.settings.snValue;
        return true;
    }
    // A project of another part loaded since is no chip of this line.
    if (!serials_.ServesPart(app_.chip.PartName)) return false;
    if (*nextSerial > kLastSerialNumber) {
        // Taken again, the file says why no command gives numbers any more.
        serials_.Release();
        nextSerial.reset();
        return serials_.Lock(serialStatePath_) && serials_.Apply(app_);
    }
    if (!serials_.Store(*nextSerial)) return false;
    serials_.Show(app_, static_cast<std::uint32_t>(*nextSerial));
    return true;
}

// The file moved past the number before the chip took it (SpendSerial): the chip's line
// names it.
void StationRecords::rowMade(const ChipResult& row) {
    if (row.serialNumber) AddChannelNote(app_, row.channel - 1, "S/N " + SerialNumberText(*row.serialNumber));
}

void StationRecords::rowWritten(const ChipResult&) { faultBoxShown_ = false; }

void StationRecords::rowNotWritten(const ChipResult& row, const RecordSink& sink) {
    if (databaseSink_ && &sink == &*databaseSink_) {
        ReportFault(row.channel - 1, "its row cannot be stored in \"" + database_.path() + "\": " + sink.error());
        return;
    }
    if (!record_.isOpen()) return;  // no record chosen: no row is due
    ReportFault(row.channel - 1,
                "its production record row cannot be written to \"" + record_.path() + "\": " + record_.error());
}

void StationRecords::serialNotKept(int ch, std::uint64_t next, const std::string& error) {
    const std::string number =
        next > kLastSerialNumber ? "none left" : SerialNumberText(static_cast<std::uint32_t>(next));
    ReportFault(ch, "the next serial number (" + number + ") cannot be written to \"" + serialStatePath_ + "\": " + error);
}

void StationRecords::ReportFault(int ch, const std::string& text) {
    AddChannelNote(app_, ch, text);
    if (faultBoxShown_) return;
    faultBoxShown_ = true;  // before the box: other channels end their steps while it is open
    app_.prompts().error("Channel " + std::to_string(ch + 1) + ": " + text);
}

}  // namespace tavrel
