#include "run_command.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <clocale>
#include <QElapsedTimer>
#include <QTimer>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "chips/catalogue.h"
#include "chips/chip_selection.h"
#include "cli_session.h"
#include "exit_codes.h"
#include "output_target.h"
#include "headless_platform.h"
#include "images/file_io.h"
#include "images/object_files.h"
#include "images/project_file.h"
#include "link/device_port_lister.h"
#include "link/firmware_file.h"
#include "link/firmware_upgrade.h"
#include "link/port_discovery.h"
#include "interrupt_watch.h"
#include "production_record.h"
#include "progress_report.h"
#include "records/chip_results.h"
#include "records/serial_state.h"
#include "event_wait.h"
#include "qt_serial_port.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/integer_text.h"
#include "shell/startup.h"
#include "shell/supervision.h"

namespace tavrel::cli {

namespace {

constexpr int kSearchWaitMs = 2000;
constexpr int kSettleAfterSearchMs = 100;
constexpr int kProgressIntervalMs = 250;  // a few times a second: readable, and cheap on a slow terminal
constexpr int kStepWaitMs = 30 * 60 * 1000;  // far beyond any step; a stuck run still ends
// After an interrupt, running steps get this long to end or time out by themselves (the
// longest reply allowance is 20 s).
constexpr int kInterruptGraceMs = 30 * 1000;

// The ports named on the command line, globs expanded.
class ListedPorts final : public PortLister {
public:
    explicit ListedPorts(const std::string& commaSeparated) {
        std::istringstream items(commaSeparated);
        for (std::string item; std::getline(items, item, ',');) {
            const auto expanded = ExpandPortPatterns(item);
            ports_.insert(ports_.end(), expanded.begin(), expanded.end());
        }
    }
    std::vector<std::string> listPorts() override { return ports_; }

private:
    std::vector<std::string> ports_;
};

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

struct Operation {
    const char* name;
    void (*command)(App&);
    int operands;
};

// The command behind each operation, and how many operands it takes.
constexpr Operation kOperations[] = {
    {"download", SpdBtnDownLoadClick, 0},    {"auto", AutoSpdBtnClick, 0},
    {"blank", SpdBtnBlankChkClick, 0},       {"erase", SpdBtnEraseClick, 0},
    {"program", SpdBtnProgClick, 0},         {"verify", SpdBtnVerifyClick, 0},
    {"option", SpdBtnWrtOPBClick, 0},        {"read-flash", ReadChipMemory1Click, 1},
    {"read-nvm", ReadOptionByte1Click, 0},   {"read-id", ReadMG32xxChipID1Click, 0},
    {"read-address", ReadAddress1Click, 2},  {"offline", StartOfflineProgrm1Click, 0},
    {"upgrade", DoFirmwareUpgrade1Click, 0},
};

const Operation* FindOperation(const std::string& name) {
    for (const Operation& operation : kOperations)
        if (name == operation.name) return &operation;
    return nullptr;
}

struct ReadAddressRange {
    std::uint32_t address = 0;
    std::uint16_t length = 0;
};

// read-address ADDR LEN: the address down to 16 bytes, the length kept to 16..4096.
std::optional<ReadAddressRange> ParseReadAddress(const std::vector<std::string>& operands, std::string& problem) {
    try {
        ReadAddressRange range;
        range.address = static_cast<std::uint32_t>(StrToInt64(operands[0])) & ~0xFu;
        range.length = static_cast<std::uint16_t>(std::clamp(StrToInt(operands[1]), 16, 4096));
        return range;
    } catch (const ConvertError& error) {
        problem = std::string("read-address: ") + error.what();
        return std::nullopt;
    }
}

// Everything about the arguments that can be told without a programmer: a contradiction
// or a name that does not exist is a usage error before any port is opened.
std::optional<std::string> CheckArguments(const RunOptions& options) {
    const Operation* operation = FindOperation(options.operation);
    if (!operation) return "unknown operation " + options.operation;
    if (static_cast<int>(options.operands.size()) != operation->operands)
        return options.operation + " takes " + std::to_string(operation->operands) + " operand(s)";
    if (options.operation == "upgrade" && options.firmware.empty()) return "upgrade needs --firmware FILE";
    if (options.operation != "upgrade" && !options.firmware.empty())
        return "--firmware is for the upgrade operation only";
    if (options.operation == "read-flash") {
        const OutputFormat format = ChooseOutputFormat(options.operands[0], options.format);
        if (format.filter == 0) return format.problem;
        if (IsStandardOutput(options.operands[0]) && options.json)
            return "--json and read-flash to standard output (-) cannot share it";
    } else if (!options.format.empty()) {
        return "--format is for read-flash only";
    }
    if (options.operation == "read-address") {
        std::string problem;
        if (!ParseReadAddress(options.operands, problem)) return problem;
    }
    if (options.project.empty() == (options.part.empty() || options.file.empty()))
        return "give either --project or both --part and --file";
    if (!options.project.empty() && options.offset) return "--offset is for --file, not --project";
    // Rows go to a file a line system keeps; on standard output --json carries them.
    if (IsStandardOutput(options.record)) return "--record needs a file; --json writes the rows to standard output";
    if (!options.part.empty() && !FindPart(options.part))
        return "no part named \"" + options.part + "\" in the catalogue (see: tavrel200-cli parts)";
    return std::nullopt;
}

class Run {
public:
    Run(std::FILE* out, const RunOptions& options)
        : options_(options), out_(out),
          // With the image on standard output, everything else said goes to standard error.
          messages_(options.operation == "read-flash" && IsStandardOutput(options.operands[0]) ? stderr : out),
          panelOut_(messages_, options.json),
          lister_(options.ports.empty() ? std::unique_ptr<PortLister>(new DevicePortLister)
                                        : std::unique_ptr<PortLister>(new ListedPorts(options.ports))) {
        platform_ = std::make_unique<Platform>(Platform{headless_.clock, headless_.prompts, headless_.random,
                                                        headless_.beep, *lister_, headless_.dialogs, {}});
        for (int i = 0; i < kChannelCount; ++i) platform_->ports[i] = &ports_[i];
        app_ = std::make_unique<App>(*platform_);
        if (!options.quiet) app_->panel.setListener(&panelOut_);
        // Progress on a terminal only, and never in the way of what quiet asks for.
        const bool terminal = !options.quiet && ::isatty(::fileno(stderr)) == 1;
        progress_ = std::make_unique<ProgressReport>(*app_, terminal ? stderr : nullptr,
                                                     options.json && !options.quiet ? out : nullptr);
        panelOut_.beforeLine = [this] { progress_->ClearLine(); };
        headless_.prompts.allowOutside = options.allowOutside;
    }
    ~Run() {
        app_->panel.setListener(nullptr);
        app_->onStepEnded = nullptr;
        app_->onChipCompleted = nullptr;
    }

    int Execute() {
        int code = ExecuteSteps();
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
            summary["ok"] = summary_.okRows;
            summary["ng"] = summary_.ngRows;
            summary["programmerOk"] = static_cast<qint64>(app_->totals.okTotal);
            summary["programmerNg"] = static_cast<qint64>(app_->totals.ngTotal);
            summary["recordOk"] = recordError_.empty();
            summary["recordError"] = recordError_.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(recordError_));
            summary["exitCode"] = code;
            std::fprintf(out_, "%s\n", QJsonDocument(summary).toJson(QJsonDocument::Compact).constData());
            std::fflush(out_);
        }
        return code;
    }

private:
    int ExecuteSteps() {
        App& app = *app_;
        if (!options_.record.empty()) {
            std::string error;
            if (!record_.Open(options_.record, error)) {
                std::fprintf(stderr, "tavrel200-cli: cannot open \"%s\": %s\n", options_.record.c_str(), error.c_str());
                recordError_ = "cannot open the record: " + error;
                return 1;
            }
            if (record_.cutBytes() > 0)
                std::fprintf(stderr, "tavrel200-cli: %s: cut off an incomplete last row (%zu bytes)\n",
                             options_.record.c_str(), record_.cutBytes());
        }
        app.state.exeDirectory = ResolveExeDirectory(QCoreApplication::applicationFilePath().toStdString());
        app.state.quietProjectLoad = true;
        ApplyStartupDefaults(app);
        // No file lying in the working folder changes what a run does: firmware comes only
        // from --firmware, and boxes are upgraded only by the upgrade operation.
        app.state.upgradeOnSearch = options_.operation == "upgrade";
        if (!options_.firmware.empty()) {
            LoadFirmwareFile(app, options_.firmware);
            if (!app.state.firmwareFileValid) {
                std::fprintf(stderr, "tavrel200-cli: \"%s\" is not a valid firmware file\n", options_.firmware.c_str());
                return 1;
            }
        }
        if (!Prepare()) return 1;
        if (!options_.serialState.empty() && !serials_.Open(app, options_.serialState)) {
            std::fprintf(stderr, "tavrel200-cli: serial state \"%s\": %s\n", options_.serialState.c_str(),
                         serials_.error().c_str());
            return 1;
        }

        ListProgrammerPorts(app);
        if (auto* devices = dynamic_cast<DevicePortLister*>(lister_.get())) skippedPorts_ = devices->skipped();
        app.state.channelCount = app.main.ComboBoxCOM.items().size() <= 4 ? 4 : 8;
        SearchProgrammers(app);
        const std::size_t searched = std::min<std::size_t>(app.main.ComboBoxCOM.items().size(), app.state.channelCount);
        qtio::RunEventsUntil([&] { return app.state.programmersFound >= searched || interrupts_.signal(); }, kSearchWaitMs);
        if (interrupts_.signal()) return 1;
        // A line that drops right after its answer is seen an event or two later: let those
        // arrive before the boxes are counted.
        qtio::RunEventsUntil([&] { return interrupts_.signal() != 0; }, kSettleAfterSearchMs);
        // Only boxes still there count: one that answered and then dropped its line is gone.
        int ready = 0;
        for (std::size_t ch = 0; ch < searched; ++ch) ready += app.channels[ch].identified ? 1 : 0;
        if (options_.verbose || ready < static_cast<int>(searched) || ready < options_.expect || ready == 0)
            ReportPortsNotTaken(searched);
        if (ready == 0) {
            const bool anyPort = searched > 0 || !skippedPorts_.empty();
            std::fprintf(stderr, "tavrel200-cli: %s\n", anyPort ? "no usable programmer: every port found was left out"
                                                                 : "no programmer connected (no port found)");
            return anyPort ? kExitNoneUsable : kExitNoProgrammer;
        }
        if (ready < options_.expect) {
            std::fprintf(stderr, "tavrel200-cli: %d of %d expected programmers answered; nothing started\n", ready,
                         options_.expect);
            return kExitNoProgrammer;
        }

        QTimer supervision;
        QObject::connect(&supervision, &QTimer::timeout, [&app] { Timer1Timer(app); });
        supervision.start(10);
        QTimer progress;
        QObject::connect(&progress, &QTimer::timeout, [this] { progress_->Sample(); });
        progress.start(kProgressIntervalMs);

        if (options_.operation == "read-address") {
            std::string problem;  // none: the operands were checked before the search
            const auto range = ParseReadAddress(options_.operands, problem);
            app.readAddress.readAddress = range->address;
            app.readAddress.readLength = range->length;
        }
        for (ProgrammerChannel& channel : app.channels) channel.lastStepFailed = false;
        WatchResults();
        if (interrupts_.signal()) return 1;
        app.RunCommand([&] { FindOperation(options_.operation)->command(app); });
        if (options_.operation == "offline") {
            qtio::RunEventsUntil([] { return false; }, 200);  // let the restart command go out
            return 0;
        }

        // Started: every channel still at its step, and every one whose step already ended
        // inside the command (a write that failed as it was sent).
        std::vector<int> started;
        for (int ch = 0; ch < kChannelCount; ++ch)
            if (app.channels[ch].busy || verdicts_[ch].ends > 0) started.push_back(ch);
        summary_.started = static_cast<int>(started.size());
        if (started.empty()) {
            std::fprintf(stderr, "tavrel200-cli: %s started on no programmer\n", options_.operation.c_str());
            return 1;
        }
        // An interrupt starts nothing new but lets the running steps end or time out, for
        // a while; the programmers are not left in the middle of a command.
        qtio::RunEventsUntil([&] {
            const bool running = std::any_of(started.begin(), started.end(), [&](int ch) { return app.channels[ch].busy; });
            return !running || interrupts_.graceOver(kInterruptGraceMs);
        }, kStepWaitMs);
        supervision.stop();
        progress.stop();
        progress_->ClearLine();

        // The verdict is the steps' own: every started channel ended its step exactly once,
        // and passed.
        EndInterruptedSteps(started);
        bool passed = true;
        for (int ch : started) passed = passed && !app.channels[ch].busy && verdicts_[ch].ends == 1 && verdicts_[ch].passed;
        if (passed && options_.operation == "read-flash") passed = SaveReadFlash();
        return passed ? 0 : 1;
    }

    using QtSerialPortAlias = qtio::QtSerialPort;

    struct Summary {
        int started = 0, passed = 0, failed = 0, timedOut = 0, interrupted = 0;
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
        results_.Start(app);
        app.onStepEnded = [this](int ch) {
            const ProgrammerChannel& channel = app_->channels[ch];
            ChipResult result = results_.StepEnded(ch, options_.operation);
            if (result.serialNumber && serials_.open() && !serials_.Store(app_->settings.snValue)) {
                std::fprintf(stderr, "tavrel200-cli: cannot write the next serial number to \"%s\": %s\n",
                             options_.serialState.c_str(), serials_.error().c_str());
                if (recordError_.empty()) recordError_ = "serial state: " + serials_.error();
            }
            (channel.lastTimedOut ? summary_.timedOut : result.ok ? summary_.passed : summary_.failed)++;
            ++verdicts_[ch].ends;
            verdicts_[ch].passed = result.ok;
            Emit(result);
        };
        app.onChipCompleted = [this](int ch, std::uint8_t status, const std::string& text) {
            Emit(results_.ChipCompleted(ch, status, text));
        };
    }

    // Every port the search tried or the listing left out, with why it is not in the run.
    void ReportPortsNotTaken(std::size_t searched) {
        const App& app = *app_;
        for (const auto& skipped : skippedPorts_)
            std::fprintf(stderr, "tavrel200-cli: %s: not used: %s\n", skipped.path.c_str(), skipped.reason.c_str());
        for (std::size_t ch = 0; ch < searched; ++ch) {
            const ProgrammerChannel& channel = app.channels[ch];
            if (channel.identified) {
                if (options_.verbose)
                    std::fprintf(stderr, "tavrel200-cli: %s: programmer ready on channel %zu\n", channel.portName.c_str(), ch + 1);
                continue;
            }
            const std::string why = !channel.searchNote.empty()                ? channel.searchNote
                                    : channel.port && !channel.port->isOpen() ? std::string("the line dropped")
                                                                              : std::string("silent: no answer to the search");
            std::fprintf(stderr, "tavrel200-cli: %s: not used: %s\n", channel.portName.c_str(), why.c_str());
        }
    }

    // Steps still running when the grace after an interrupt ran out: each chip is NG,
    // with a row saying why.
    void EndInterruptedSteps(const std::vector<int>& started) {
        if (!interrupts_.signal()) return;
        for (int ch : started) {
            if (!app_->channels[ch].busy) continue;
            ChipResult result = results_.Base(ch, options_.operation);
            result.ok = false;
            result.message = "interrupted";
            ++summary_.interrupted;
            ++verdicts_[ch].ends;
            verdicts_[ch].passed = false;
            Emit(result);
        }
    }

    void Emit(const ChipResult& result) {
        progress_->ClearLine();
        ++(result.ok ? summary_.okRows : summary_.ngRows);
        if (!options_.record.empty() && !record_.Append(result)) {
            std::fprintf(stderr, "tavrel200-cli: cannot append a row for channel %d to \"%s\": %s\n", result.channel,
                         options_.record.c_str(), record_.error().c_str());
            if (recordError_.empty()) recordError_ = record_.error();
        }
        if (options_.json) {
            std::fprintf(out_, "%s\n", ChipResultJson(result).c_str());
            std::fflush(out_);
        } else if (options_.quiet) {
            // Without the panel's lines, each chip's result is all that is said.
            std::fprintf(messages_, "%d\t%s\t%s\t%s\t%s\n", result.channel, result.port.c_str(), result.operation.c_str(),
                         result.ok ? "OK" : "NG", result.message.c_str());
            std::fflush(messages_);
        }
    }


    bool Prepare() {
        App& app = *app_;
        if (!options_.project.empty()) {
            // The reading's result goes to the panel; a file that will not open, to stderr.
            const ProjectLoad load = LoadProject(app, options_.project);
            if (!load.opened) std::fprintf(stderr, "tavrel200-cli: %s\n", load.message.c_str());
            return load.result == kProjectOk && app.state.fileLoaded;
        }
        if (!ChoosePartNamed(app, options_.part)) {
            std::fprintf(stderr, "tavrel200-cli: no part named \"%s\" in the catalogue\n", options_.part.c_str());
            return false;
        }
        const auto offset = [&] { return BinOffsetForAddress(app, options_.offset.value_or(app.chip.FlashStart)); };
        const ObjectLoad load = OpenObjectFile(app, options_.file, offset);
        ReportLoadFailure(load);
        // A run never programs from a file with bad lines in it.
        return load.loaded && load.badLines == 0;
    }

    bool SaveReadFlash() {
        const std::string& output = options_.operands[0];
        return WriteFlashOutput(*app_, output, ChooseOutputFormat(output, options_.format).filter, out_);
    }

    const RunOptions& options_;
    std::FILE* out_;
    std::FILE* messages_;  // panel lines and plain results
    InterruptWatch interrupts_;
    CsvRecord record_;
    SerialState serials_;
    ChipResults results_;
    std::vector<DevicePortLister::Skipped> skippedPorts_;
    std::string recordError_;  // why a row could not be written, the first time
    Summary summary_;
    std::array<Verdict, kChannelCount> verdicts_{};
    HeadlessPlatform headless_;
    PanelToStream panelOut_;
    std::unique_ptr<PortLister> lister_;
    std::array<QtSerialPortAlias, kChannelCount> ports_;
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<App> app_;
    std::unique_ptr<ProgressReport> progress_;
};

}  // namespace

int RunRun(const RunOptions& options, std::FILE* out) {
    if (auto problem = CheckArguments(options)) return UsageError(*problem);
    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "tavrel200-cli";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    // Numbers in records and JSON are written with a point, whatever the environment says.
    std::setlocale(LC_NUMERIC, "C");
    Run run(out, options);
    return run.Execute();
}

}  // namespace tavrel::cli
