#include "run_command.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <clocale>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "chips/catalogue.h"
#include "shell/chip_selection.h"
#include "cli_session.h"
#include "exit_codes.h"
#include "output_target.h"
#include "headless_platform.h"
#include "images/file_io.h"
#include "shell/object_file_commands.h"
#include "shell/project_commands.h"
#include "engine/device_port_lister.h"
#include "codec/firmware_file.h"
#include "engine/firmware_upgrade.h"
#include "engine/command_sending.h"
#include "codec/frame_codec.h"
#include "engine/port_discovery.h"
#include "codec/protocol_codes.h"
#include "interrupt_watch.h"
#include "production_record.h"
#include "progress_report.h"
#include "run_arguments.h"
#include "records/record_follower.h"
#include "engine/operation.h"
#include "records/serial_state.h"
#include "event_wait.h"
#include "qt_serial_port.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/serial_number_dialog.h"
#include "text/integer_text.h"
#include "shell/startup.h"
#include "engine/supervision.h"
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

class PanelToStream final : public MessagePanelListener {
public:
    PanelToStream(std::FILE* out, bool json) : out_(out), json_(json) {}
    // Runs before each line is written (a progress line on the terminal is taken away).
    std::function<void()> beforeLine;
    void lineAppended(std::string_view line) override {
        if (beforeLine) beforeLine();
        const std::string text = json_ ? PanelLineJson(std::string(line)) : std::string(line);
        std::fprintf(out_, "%s\n", text.c_str());
        std::fflush(out_);
    }
    void cleared() override {}

private:
    std::FILE* out_;
    bool json_;
};

// Hears the engine directly: chips that end become rows, through the record follower the
// desktop uses too; the rows' JSON lines or plain results are the run's own sink.
class Run final : private EngineReports, private RecordNotices, private RecordSink {
public:
    Run(std::FILE* out, const RunOptions& options, std::optional<ReadAddressRange> readRange)
        : options_(options), readRange_(readRange), out_(out),
          // With the image on standard output, everything else said goes to standard error.
          messages_(options.operation == "read-flash" && IsStandardOutput(options.operands[0]) ? stderr : out),
          panelOut_(messages_, options.json),
          lister_(options.ports.empty() ? DevicePortLister() : DevicePortLister(PortPatterns(options.ports))) {
        platform_ = std::make_unique<Platform>(Platform{headless_.clock, headless_.prompts, headless_.random,
                                                        headless_.beep, lister_, headless_.dialogs, {}});
        for (int i = 0; i < kChannelCount; ++i) platform_->ports[i] = &ports_[i];
        app_ = std::make_unique<App>(*platform_);
        follower_.emplace(*app_, static_cast<RecordNotices&>(*this));
        if (!options.quiet) app_->panel.setListener(&panelOut_);
        // Progress on a terminal only, and never in the way of what quiet asks for.
        const bool terminal = !options.quiet && ::isatty(::fileno(stderr)) == 1;
        progress_ = std::make_unique<ProgressReport>(*app_, terminal ? stderr : nullptr,
                                                     options.json && !options.quiet ? out : nullptr);
        panelOut_.beforeLine = [this] { progress_->ClearLine(); };
        headless_.prompts.allowOutside = options.allowOutside;
        flushRows_.setSingleShot(true);
        flushRows_.setInterval(0);
        QObject::connect(&flushRows_, &QTimer::timeout, [this] { FlushRows(); });
        // From the first signal on, an automatic sequence starts no next command.
        interrupts_.onFirstSignal = [this] { app_->state.stopSequencesWith = kInterrupted; };
    }
    ~Run() {
        app_->panel.setListener(nullptr);
        app_->followReports(nullptr);
    }

    int Execute() {
        int code = ExecuteSteps();
        FlushRows();
        progress_->ClearLine();
        for (QtSerialPortAlias& port : ports_) port.close();
        // Rows a line system never got make the run a failure, whatever the chips did.
        if (!recordError_.empty() && code == kExitOk) code = kExitDataError;
        if (const int signal = interrupts_.signal()) code = kExitSignalBase + signal;
        if (options_.json) {
            QJsonObject summary;
            summary["type"] = "summary";
            summary["started"] = summary_.started;
            summary["passed"] = summary_.passed;
            summary["failed"] = summary_.failed;
            summary["timedOut"] = summary_.timedOut;
            summary["interrupted"] = summary_.interrupted;
            summary["abandoned"] = summary_.abandoned;
            summary["ok"] = summary_.okRows;
            summary["ng"] = summary_.ngRows;
            summary["programmerOk"] = static_cast<qint64>(app_->totals.okTotal);
            summary["programmerNg"] = static_cast<qint64>(app_->totals.ngTotal);
            summary["recordOk"] = recordError_.empty();
            summary["recordError"] = TextOrNull(recordError_);
            summary["error"] = TextOrNull(runError_);
            summary["exitCode"] = code;
            std::fprintf(out_, "%s\n", QJsonDocument(summary).toJson(QJsonDocument::Compact).constData());
            std::fflush(out_);
        }
        return code;
    }

private:
    static QJsonValue TextOrNull(const std::string& text) {
        return text.empty() ? QJsonValue() : QJsonValue(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }

    // Ends the run before its chips with the reason, said on standard error and kept for
    // the summary.
    int Refuse(int code, const std::string& why) {
        std::fprintf(stderr, "tavrel200-cli: %s\n", why.c_str());
        if (runError_.empty()) runError_ = why;
        return code;
    }

    bool Upgrading() const { return options_.operation == "upgrade"; }

    // Whether the search gave the run this channel's box: a ready programmer, or for an
    // upgrade any box that takes the firmware (asking for it, or older than it).
    bool Takes(int ch) const {
        const ProgrammerChannel& channel = app_->channels[ch];
        if (Upgrading())
            return channel.identified || (channel.olderFirmware && channel.port && channel.port->isOpen());
        return channel.identified && !channel.upgrading;
    }

    // An upgrade a box asked for at the search has started, even if its line dropped since:
    // it gets its row, and is no port left out.
    bool StartedAtSearch(int ch) const {
        return Upgrading() && (app_->channels[ch].busy || verdicts_[ch].ends > 0);
    }

    int ExecuteSteps() {
        App& app = *app_;
        app.state.exeDirectory = ResolveExeDirectory(QCoreApplication::applicationFilePath().toStdString());
        app.state.quietProjectLoad = true;
        ApplyStartupDefaults(app);
        // No file lying in the working folder changes what a run does: firmware comes only
        // from --firmware, and boxes are upgraded only by the upgrade operation.
        app.state.upgradeOnSearch = Upgrading();
        // An upgrade a box asks for at the search is this run's own upgrade.
        if (Upgrading())
            for (ProgrammerChannel& channel : app.channels) channel.operation = Operation::Upgrade;
        if (Upgrading()) {
            LoadFirmwareFile(app, options_.firmware);
            if (!app.state.firmwareFileValid)
                return Refuse(kExitDataError, "\"" + options_.firmware + "\" is not a valid firmware file");
        } else if (std::string problem = Prepare(); !problem.empty()) {
            runError_ = std::move(problem);  // said on standard error already
            return kExitDataError;
        }
        if (options_.serialRange != 0) app.main.SNRangeEdit.setText(std::to_string(options_.serialRange));
        if (!options_.serialState.empty()) {
            // A number file for a project that hands out none contradicts it. The project's
            // switch is the station's setting (the window's box follows it).
            if (app.settings.snEnabled == 0) {
                runError_ = "--serial-state: the project gives no serial numbers (CheckBoxSN is off)";
                return UsageError(runError_);
            }
            serials_.onShown = [&app](std::uint32_t next) { ShowLineSerialNumber(app, next); };
            if (!serials_.Open(app, options_.serialState))
                return Refuse(kExitDataError, "serial state \"" + options_.serialState + "\": " + serials_.error());
            follower_->keepSerialsIn(serials_);
            follower_->nextSerial = app.settings.snValue;
        }

        if (options_.operation == "read-flash")
            if (const std::string problem = OutputNotWritable(options_.operands[0]); !problem.empty())
                return Refuse(kExitDataError, "read-flash OUTPUT: " + problem);

        // Opened (a new file gets its header) once the arguments have held up against the
        // project: a usage error writes nothing.
        if (!options_.record.empty()) {
            std::string error;
            if (!record_.Open(options_.record, error)) {
                recordError_ = "cannot open the record: " + error;
                return Refuse(kExitDataError, "cannot open \"" + options_.record + "\": " + error);
            }
            follower_->addSink(record_);
            if (record_.cutBytes() > 0)
                std::fprintf(stderr, "tavrel200-cli: %s: cut off an incomplete last row (%zu bytes)\n",
                             options_.record.c_str(), record_.cutBytes());
        }

        // Rows are watched from the search on: a box that asks for the firmware is
        // upgraded as soon as it answers.
        WatchResults();
        QTimer supervision;
        QObject::connect(&supervision, &QTimer::timeout, [&app] { SuperviseChannels(app); });
        supervision.start(10);

        ListProgrammerPorts(app);
        skippedPorts_ = lister_.skipped();
        app.state.channelCount = app.ports.size() <= 4 ? 4 : 8;
        SearchProgrammers(app);
        searchedPorts_ = app.ports;  // a hang-up takes its port off the list
        const std::size_t searched = std::min<std::size_t>(searchedPorts_.size(), app.state.channelCount);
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
            if (app.channels[ch].busy || verdicts_[ch].ends > 0) started.push_back(ch);
        summary_.started = static_cast<int>(started.size());
        if (started.empty())
            return Refuse(kExitDataError, interrupts_.signal() ? "interrupted before anything started"
                                                               : options_.operation + " started on no programmer");
        // An interrupt starts nothing new but lets the running steps end or time out, for
        // a while; the programmers are not left in the middle of a command.
        qtio::RunEventsUntil([&] {
            const bool running = std::any_of(started.begin(), started.end(), [&](int ch) { return app.channels[ch].busy; });
            return !running || interrupts_.graceOver(kInterruptGraceMs);
        }, kStepWaitMs);
        supervision.stop();
        progress.stop();
        progress_->ClearLine();
        FlushRows();

        // The verdict is the steps' own: every started channel ended its step exactly once,
        // and passed.
        EndInterruptedSteps(started);
        bool passed = true;
        for (int ch : started) passed = passed && !app.channels[ch].busy && verdicts_[ch].ends == 1 && verdicts_[ch].passed;
        if (passed && options_.operation == "read-flash") passed = SaveReadFlash();
        if (refused) return *refused;
        return passed ? 0 : 1;
    }

    bool AnyStepBegun() const {
        for (int ch = 0; ch < kChannelCount; ++ch)
            if (app_->channels[ch].busy || verdicts_[ch].ends > 0) return true;
        return false;
    }

    // The boxes the search gave, counted and named; then the operation on them. Nothing
    // when steps started, else the run's exit code (3, 4, or an offline run's verdict).
    std::optional<int> StartOperation(std::size_t searched) {
        App& app = *app_;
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
            app.readAddress.readAddress = readRange_->address;
            app.readAddress.readLength = readRange_->length;
        }
        for (ProgrammerChannel& channel : app.channels) channel.lastStepFailed = false;
        commandStartedUs_ = app.clock().monotonicMicroseconds();
        if (options_.operation == "offline") return SwitchToStandAlone(ready);
        if (Upgrading()) UpgradeTheRest(ready);
        else app.RunCommand([&] { StartFromWindow(app, *OperationForWord(options_.operation)); });
        return std::nullopt;
    }

    // Every port the search opened has answered, one way or another (found, asked for an
    // upgrade, older firmware, something else), or its line dropped.
    bool SearchAnswered(std::size_t searched) const {
        for (std::size_t ch = 0; ch < searched; ++ch) {
            const ProgrammerChannel& channel = app_->channels[ch];
            if (channel.port && channel.port->isOpen() && !channel.identified && channel.searchNote.empty()) return false;
        }
        return true;
    }

    // upgrade: the boxes that asked for the firmware took it at the search already (some
    // may be done); every other one found takes it now.
    void UpgradeTheRest(const std::vector<int>& ready) {
        for (int ch : ready) {
            ProgrammerChannel& channel = app_->channels[ch];
            if (channel.upgrading || verdicts_[ch].ends > 0) continue;
            channel.rxCount = 0;
            channel.operation = Operation::Upgrade;
            StartFirmwareUpgrade(*app_, ch);
        }
    }

    // offline: each ready box is told to program chips by itself, one row each.
    int SwitchToStandAlone(const std::vector<int>& ready) {
        App& app = *app_;
        app.panel.AddMessageLine("Start Off-Line Programming......");
        for (int ch : ready) SendRestart(app, ch);
        summary_.started = static_cast<int>(ready.size());
        qtio::RunEventsUntil([] { return false; }, 200);  // let the restart commands go out
        bool allSwitched = true;
        for (int ch : ready) {
            const ProgrammerChannel& channel = app.channels[ch];
            ChipResult result = follower_->Base(ch, Operation::Offline, app.clock().monotonicMicroseconds() - commandStartedUs_);
            result.ok = channel.port && channel.port->isOpen();
            result.message = result.ok ? "switched to stand-alone programming"
                                       : "not switched: " + channel.portName + " hung up";
            result.outcome = VerdictWord(result.ok ? ChipVerdict::Passed : ChipVerdict::ProgrammerGone);
            ++(result.ok ? summary_.passed : summary_.failed);
            allSwitched = allSwitched && result.ok;
            follower_->Write(result);
        }
        return allSwitched ? 0 : 1;
    }

    using QtSerialPortAlias = qtio::QtSerialPort;

    struct Summary {
        // abandoned: steps that ended with no verdict on the chip (its programmer hung up).
        int started = 0, passed = 0, failed = 0, timedOut = 0, interrupted = 0, abandoned = 0;
        int okRows = 0, ngRows = 0;  // every chip with a row: host steps and the programmers' own
    };
    struct Verdict {
        int ends = 0;
        bool passed = false;
    };

    // Every chip that ends, by the host's step or by the programmer's own report, becomes
    // a record row and, with --json, a JSON line.
    void WatchResults() {
        App& app = *app_;
        follower_->addSink(*this);
        app.onSerialNumberSpending = [this](std::uint32_t, std::uint64_t next) { return follower_->SpendSerial(next); };
        app.followReports(this);
    }

    void chipEnded(const ChipOutcome& outcome) override {
        follower_->ChipEnded(outcome);
        if (!outcome.standalone()) CountStep(outcome);
    }

    void rowNotWritten(const ChipResult& row, const RecordSink& sink) override {
        if (&sink != &record_) return;
        std::fprintf(stderr, "tavrel200-cli: cannot append a row for channel %d to \"%s\": %s\n", row.channel,
                     options_.record.c_str(), record_.error().c_str());
        if (recordError_.empty()) recordError_ = record_.error();
    }

    void serialNotSpent(const std::string& error) override {
        if (recordError_.empty()) recordError_ = "serial state: " + error;
    }

    void serialNotKept(int, std::uint64_t, const std::string& error) override {
        std::fprintf(stderr, "tavrel200-cli: cannot write the next serial number to \"%s\": %s\n",
                     options_.serialState.c_str(), error.c_str());
        if (recordError_.empty()) recordError_ = "serial state: " + error;
    }

    // The run's summary and each channel's verdict, from every step that ends.
    void CountStep(const ChipOutcome& outcome) {
        const bool stopped = !Passed(outcome) && interrupts_.signal() && outcome.text == kInterrupted;
        (stopped                                    ? summary_.interrupted
         : outcome.verdict == ChipVerdict::TimedOut ? summary_.timedOut
         : Passed(outcome)                          ? summary_.passed
         : NoVerdict(outcome)                       ? summary_.abandoned
                                                    : summary_.failed)++;
        ++verdicts_[outcome.channel].ends;
        verdicts_[outcome.channel].passed = Passed(outcome);
    }

    // The run's own sink: rows are printed once the reply that ended the step has been
    // handled whole, after the step's panel lines.
    bool Append(const ChipResult& row) override {
        pending_.push_back(row);
        flushRows_.start();
        return true;
    }
    const std::string& error() const override { return noError_; }

    void FlushRows() {
        std::vector<ChipResult> rows;
        rows.swap(pending_);
        for (const ChipResult& row : rows) Print(row);
    }

    // Every port the search tried or the listing left out, with why it is not in the run.
    void ReportPortsNotTaken(std::size_t searched) {
        const App& app = *app_;
        for (const auto& skipped : skippedPorts_)
            std::fprintf(stderr, "tavrel200-cli: %s: not used: %s\n", skipped.path.c_str(), skipped.reason.c_str());
        for (std::size_t ch = 0; ch < searched; ++ch) {
            const ProgrammerChannel& channel = app.channels[ch];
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

    // Steps still running when the grace after an interrupt ran out: each chip is NG,
    // with a row saying why.
    void EndInterruptedSteps(const std::vector<int>& started) {
        if (!interrupts_.signal()) return;
        for (int ch : started) {
            if (!app_->channels[ch].busy) continue;
            const std::uint64_t now = app_->clock().monotonicMicroseconds();
            ChipResult result = follower_->Base(ch, *OperationForWord(options_.operation), now - app_->channels[ch].commandStartedUs);
            result.ok = false;
            result.outcome = VerdictWord(ChipVerdict::Abandoned);  // the run ended before its chip had a verdict
            result.message = kInterrupted;
            ++summary_.interrupted;
            ++verdicts_[ch].ends;
            verdicts_[ch].passed = false;
            follower_->Write(result);
        }
    }

    void Print(const ChipResult& result) {
        progress_->ClearLine();
        ++(result.ok ? summary_.okRows : summary_.ngRows);
        const std::optional<std::uint32_t> address = readRange_ ? std::optional(result.dataAddress) : std::nullopt;
        if (options_.json) {
            std::fprintf(out_, "%s\n", ChipResultJson(result, result.data, address).c_str());
            std::fflush(out_);
        } else if (options_.quiet) {
            // Without the panel's lines, each chip's result is all that is said: its line,
            // and the bytes a read returned (the panel shows them otherwise).
            std::fprintf(messages_, "%d\t%s\t%s\t%s\t%s\n", result.channel, result.port.c_str(), result.operation.c_str(),
                         result.ok ? "OK" : "NG", result.message.c_str());
            for (const std::string& line : DataLines(result.channel, address.value_or(0), result.data))
                std::fprintf(messages_, "%s\n", line.c_str());
            std::fflush(messages_);
        }
    }

    // The project or the part and file; empty when loaded, else why not (said on standard
    // error, unless a question there said it already).
    std::string Prepare() {
        App& app = *app_;
        std::string problem;
        if (!options_.project.empty()) {
            // The reading's result goes to the panel; a file that will not open, to stderr.
            const ProjectLoad load = LoadProject(app, options_.project);
            if (load.result == kProjectOk && app.state.fileLoaded) return {};
            problem = load.opened ? "project \"" + options_.project + "\" did not load" : load.message;
            std::fprintf(stderr, "tavrel200-cli: %s\n", problem.c_str());
            return problem;
        }
        if (!ChoosePartNamed(app, options_.part)) {
            problem = "no part named \"" + options_.part + "\" in the catalogue";
            std::fprintf(stderr, "tavrel200-cli: %s\n", problem.c_str());
            return problem;
        }
        const auto offset = [&] { return BinOffsetForAddress(app, options_.offset.value_or(app.chip.FlashStart)); };
        const ObjectLoad load = OpenObjectFile(app, options_.file, offset, CutFileAnswer(options_.allowNoEnd));
        ReportLoadFailure(load);
        // A run never programs from a file with bad lines in it.
        if (load.loaded && load.badLines == 0) return {};
        if (load.loaded) return "\"" + options_.file + "\" has bad lines; a run programs from none";
        return load.message.empty() ? "\"" + options_.file + "\" was not loaded" : load.message;
    }

    bool SaveReadFlash() {
        const std::string& output = options_.operands[0];
        if (WriteFlashOutput(*app_, output, ChooseOutputFormat(output, options_.format).filter, out_)) return true;
        runError_ = "the chips were read, but the image could not be written to \"" + output + "\"";
        return false;
    }

    const RunOptions& options_;
    const std::optional<ReadAddressRange> readRange_;
    std::FILE* out_;
    std::FILE* messages_;  // panel lines and plain results
    InterruptWatch interrupts_;
    CsvRecord record_;
    SerialState serials_;
    std::optional<RecordFollower> follower_;  // of the app's chips
    std::uint64_t commandStartedUs_ = 0;
    std::vector<DevicePortLister::Skipped> skippedPorts_;
    std::vector<std::string> searchedPorts_;  // as listed for the search, in channel order
    std::string recordError_;  // why a row could not be written, the first time
    std::string runError_;     // why the run ended before or without its chips
    Summary summary_;
    std::array<Verdict, kChannelCount> verdicts_{};
    std::vector<ChipResult> pending_;  // rows of steps that just ended, printed from the event loop
    const std::string noError_;
    QTimer flushRows_;
    HeadlessPlatform headless_;
    PanelToStream panelOut_;
    DevicePortLister lister_;
    std::array<QtSerialPortAlias, kChannelCount> ports_;
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<App> app_;
    std::unique_ptr<ProgressReport> progress_;
};

}  // namespace

int RunRun(const RunOptions& options, std::FILE* out) {
    std::optional<ReadAddressRange> readRange;
    if (auto problem = CheckArguments(options, readRange)) return UsageError(*problem);
    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "tavrel200-cli";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    // Numbers in records and JSON are written with a point, whatever the environment says.
    std::setlocale(LC_NUMERIC, "C");
    Run run(out, options, readRange);
    return run.Execute();
}

}  // namespace tavrel::cli
