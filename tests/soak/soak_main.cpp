// tavrel200-soak: the core against eight simulated programmers on pseudo-terminals, with
// random faults, for a given number of chip operations. It drives the event loop itself:
// Timer1 ticks (at a test rate, the host's allowances unchanged), operator commands on
// every identified channel, a new search after hang-ups. Besides the simulator's faults,
// its ports fail writes and raise line errors now and then, as a serial driver may. It
// checks that nothing hangs, that every started step ends exactly once (passed, failed
// with a message that is not the success text, or timed out), that every pass of a step
// that writes or verifies the image is borne out by the chip in the simulator (a digest
// of its flash, asked for by a signal while the channel rests), that the OK/NG counts
// equal what the simulator reports it sent, and that memory does not grow beyond the
// message panel's own lines.

#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "shell/chip_selection.h"
#include "event_wait.h"
#include "headless_platform.h"
#include "shell/object_file_commands.h"
#include "engine/device_port_lister.h"
#include "engine/port_discovery.h"
#include "qt_serial_port.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/startup.h"
#include "engine/supervision.h"


#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
namespace {

using namespace tavrel;

constexpr int kBoxes = 8;
constexpr int kStandaloneChipLimit = 2;         // each box programs this many good chips off line
constexpr qint64 kStandaloneRestMs = 3000;      // at most this long for them
constexpr qint64 kSearchWaitMs = 1500;
constexpr qint64 kSearchSpacingMs = 400;
constexpr long kAllowedGrowthBytes = 4L << 20;

struct Options {
    int operations = 300;
    std::uint64_t seed = 1;
    double faultRate = 0.01;
    int tickUs = 2000;
    int watchdogSeconds = 300;
    int reconnectMs = 300;
    std::string simulator;
    std::string report;  // markdown summary appended here
    std::string panel;   // the message panel written here at the end, for a closer look
};

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (arg == "--operations") o.operations = std::stoi(value);
        else if (arg == "--seed") o.seed = std::stoull(value);
        else if (arg == "--fault-rate") o.faultRate = std::stod(value);
        else if (arg == "--tick-us") o.tickUs = std::stoi(value);
        else if (arg == "--watchdog-s") o.watchdogSeconds = std::stoi(value);
        else if (arg == "--reconnect-ms") o.reconnectMs = std::stoi(value);
        else if (arg == "--sim") o.simulator = value;
        else if (arg == "--report") o.report = value;
        else if (arg == "--panel") o.panel = value;
        else return std::nullopt;
    }
    if (o.simulator.empty() || o.operations <= 0 || o.tickUs <= 0) return std::nullopt;
    return o;
}

long ResidentBytes() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

std::uint64_t MonotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// The same digest the simulator prints of a chip's flash.
std::uint64_t FlashDigest(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t digest = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < count; ++i) digest = (digest ^ bytes[i]) * 0x100000001b3ull;
    return digest;
}

// The Qt serial port with the driver's own failures added: now and then a write fails
// (reported at once, inside the write, as the Qt port does when it hands bytes to the
// driver) or a line error comes before received data. A pty cannot make either happen.
class DriverFaultPort final : public SerialPort, private SerialPortListener {
public:
    static constexpr int kWriteError = 7;    // QSerialPort::WriteError
    static constexpr int kUnknownError = 11;  // QSerialPort::UnknownError

    void configure(double chance, std::uint64_t seed) {
        chance_ = chance;
        random_.seed(seed);
        inner_.setListener(this);
    }
    bool open(const std::string& portName) override {
        answered_ = false;
        return inner_.open(portName);
    }
    void close() override { inner_.close(); }
    bool isOpen() const override { return inner_.isOpen(); }
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        if (inner_.isOpen() && count > 0 && Strikes()) {
            ++writeErrors;
            Report("Write error (soak)", kWriteError);
            return false;
        }
        return inner_.write(bytes, count);
    }
    std::string lastError() const override { return injected_.empty() ? inner_.lastError() : injected_; }
    void setListener(SerialPortListener* listener) override { listener_ = listener; }
    bool timedByWire() const override { return inner_.timedByWire(); }

    int writeErrors = 0;
    int lineErrors = 0;

private:
    // The search is left alone: faults start once the programmer has answered.
    bool Strikes() { return answered_ && std::uniform_real_distribution<double>(0, 1)(random_) < chance_; }
    void Report(const std::string& text, int code) {
        injected_ = text;
        if (listener_) listener_->onPortError(code);
        injected_.clear();
    }
    void onPortData(const std::uint8_t* bytes, std::size_t count) override {
        if (Strikes()) {
            ++lineErrors;
            Report("Unknown error (soak)", kUnknownError);
        }
        answered_ = true;
        if (listener_) listener_->onPortData(bytes, count);
    }
    void onPortError(int errorMask) override {
        if (listener_) listener_->onPortError(errorMask);
    }
    void onPortHangup() override {
        if (listener_) listener_->onPortHangup();
    }

    qtio::QtSerialPort inner_;
    SerialPortListener* listener_ = nullptr;
    std::mt19937_64 random_;
    double chance_ = 0;
    bool answered_ = false;
    std::string injected_;
};

class LinkDirectoryPorts final : public PortLister {
public:
    explicit LinkDirectoryPorts(std::string pattern) : pattern_(std::move(pattern)) {}
    std::vector<std::string> listPorts() override { return ExpandPortPatterns(pattern_); }

private:
    std::string pattern_;
};

// The operator's commands the soak draws from, with weights.
struct Operation {
    const char* name;
    void (*handler)(App&);
    int weight;
    bool firstChannelOnly;
};

const std::vector<Operation>& Operations() {
    static const std::vector<Operation> operations = {
        {"auto", AutoSpdBtnClick, 30, false},        {"blank", SpdBtnBlankChkClick, 10, false},
        {"erase", SpdBtnEraseClick, 8, false},       {"program", SpdBtnProgClick, 10, false},
        {"verify", SpdBtnVerifyClick, 10, false},    {"option", SpdBtnWrtOPBClick, 6, false},
        {"download", SpdBtnDownLoadClick, 8, false}, {"read-id", ReadMG32xxChipID1Click, 4, true},
        {"read-nvm", ReadOptionByte1Click, 4, true}, {"read-address", ReadAddress1Click, 4, true},
        {"read-flash", ReadChipMemory1Click, 3, true},
    };
    return operations;
}

struct Outcomes {
    int started = 0, passed = 0, failed = 0, timedOut = 0;
    int failedWithoutMessage = 0;
    int failedWithSuccessText = 0;
    int passesChecked = 0, passesUnchecked = 0, passesNotOnChip = 0;
    int endedWithoutStart = 0;  // an end reported for a step that was not running
    int endedSilently = 0;      // a step that stopped being busy without an end reported
    int outOfStep = 0;          // steps a reply reached that no command waited for
    std::map<std::string, int> startedByOperation;
};

class Soak {
public:
    explicit Soak(const Options& options) : o_(options), random_(options.seed) {}

    int Run() {
        if (!dir_.isValid()) return Fail("no temporary directory");
        links_ = dir_.filePath("links").toStdString();
        SetUpApp();
        if (!PrepareChip()) return Fail("could not choose the part or load the image");
        if (!StartSimulator()) return 1;

        QTimer ticks, steps;
        QObject::connect(&ticks, &QTimer::timeout, [this] { TickAsScheduled(); });
        QObject::connect(&steps, &QTimer::timeout, [this] { Step(); });
        ticks.start(1);
        steps.start(2);
        clock_.start();
        nextTickUs_ = 0;
        Search();
        if (!qtio::RunEventsUntil([this] { return finished_; }, o_.watchdogSeconds * 1000))
            problems_.push_back("watchdog: the run did not finish within " + std::to_string(o_.watchdogSeconds) + " s");
        ticks.stop();
        steps.stop();
        for (auto& port : ports_) port.close();
        StopSimulator();
        Check();
        Report();
        return problems_.empty() ? 0 : 1;
    }

private:
    int Fail(const std::string& why) {
        std::fprintf(stderr, "tavrel200-soak: %s\n", why.c_str());
        return 1;
    }

    bool StartSimulator() {
        QDir().mkpath(QString::fromStdString(links_));
        QStringList args{"--chip-digest", QString::number(ChipBytes()),"--count", QString::number(kBoxes), "--link-dir", QString::fromStdString(links_),
                         "--seed", QString::number(o_.seed), "--random-faults", QString::number(o_.faultRate),
                         "--reconnect-ms", QString::number(o_.reconnectMs), "--standalone-interval", "20",
                         "--fail-rate", "0.25"};
        sim_.setProgram(QString::fromStdString(o_.simulator));
        sim_.setArguments(args);
        sim_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim_.start();
        if (!sim_.waitForStarted(5000)) {
            Fail("cannot start " + o_.simulator);
            return false;
        }
        QElapsedTimer waited;
        waited.start();
        while (!simOutput_.contains("ready\n") && waited.elapsed() < 10000) {
            sim_.waitForReadyRead(200);
            ReadSimulatorOutput();
        }
        if (!simOutput_.contains("ready\n")) {
            Fail("the simulator did not get ready: " + sim_.readAllStandardError().toStdString());
            return false;
        }
        return true;
    }

    void StopSimulator() {
        sim_.terminate();
        if (!sim_.waitForFinished(10000)) {
            problems_.push_back("the simulator did not end on SIGTERM");
            sim_.kill();
            sim_.waitForFinished(2000);
        }
        ReadSimulatorOutput();
        for (const QString& line : simOutput_.split('\n')) {
            if (line.startsWith("summary box=")) ReadBoxSummary(line.mid(12));
            if (!line.startsWith("summary total ")) continue;
            for (const QString& figure : line.mid(14).split(' ', Qt::SkipEmptyParts)) {
                const auto parts = figure.split('=');
                if (parts.size() == 2) simFigures_[parts[0].toStdString()] = parts[1].toLongLong();
            }
        }
    }

    // "I ok=N ng=M ...": what box I reported.
    void ReadBoxSummary(const QString& figures) {
        const QStringList fields = figures.split(' ', Qt::SkipEmptyParts);
        const int box = fields.value(0).toInt();
        if (box < 0 || box >= kBoxes) return;
        for (const QString& field : fields) {
            if (field.startsWith("ok=")) simPerBox_[box].ok = field.mid(3).toUInt();
            if (field.startsWith("ng=")) simPerBox_[box].ng = field.mid(3).toUInt();
        }
    }

    // The box behind a channel, by the number its link is named with; -1 if none.
    int BoxOf(int ch) const {
        const std::string& port = app_->channels[ch].portName;
        const auto at = port.rfind("ttyVCP");
        return at == std::string::npos ? -1 : std::atoi(port.c_str() + at + 6);
    }

    // Boxes whose reports the host counted otherwise than the simulator sent them.
    std::string BoxesCountedOtherwise() const {
        std::string text;
        for (int box = 0; box < kBoxes; ++box) {
            const Counts& host = hostPerBox_[box];
            const Counts& sim = simPerBox_[box];
            if (host.ok == sim.ok && host.ng == sim.ng) continue;
            text += " box " + std::to_string(box) + ": host " + std::to_string(host.ok) + "/" + std::to_string(host.ng) +
                    ", simulator " + std::to_string(sim.ok) + "/" + std::to_string(sim.ng) + ";";
        }
        return text;
    }

    void SetUpApp() {
        lister_ = std::make_unique<LinkDirectoryPorts>(links_ + "/ttyVCP*");
        platform_ = std::make_unique<Platform>(Platform{headless_.clock, headless_.prompts, headless_.random,
                                                        headless_.beep, *lister_, headless_.dialogs, {}});
        for (int i = 0; i < kChannelCount; ++i) {
            // As often as one kind of the simulator's mix.
            ports_[i].configure(o_.faultRate / 12, o_.seed * 31 + static_cast<std::uint64_t>(i));
            platform_->ports[i] = &ports_[i];
        }
        app_ = std::make_unique<App>(*platform_);
        App& app = *app_;
        app.state.exeDirectory = dir_.path().toStdString() + "/";
        app.state.quietProjectLoad = true;
        ApplyStartupDefaults(app);
        app.state.channelCount = kBoxes;
        app.onChipEnded = [this](const ChipOutcome& outcome) {
            if (!outcome.standalone()) return StepEnded(outcome.channel);
            const bool ok = Passed(outcome);
            ++(ok ? chipsOk_ : chipsNg_);
            if (const int box = BoxOf(outcome.channel); box >= 0 && box < kBoxes) ++(ok ? hostPerBox_[box].ok : hostPerBox_[box].ng);
        };
    }

    bool PrepareChip() {
        App& app = *app_;
        if (!ChoosePartNamed(app, "FG8190Sxx")) return false;
        const std::string image = dir_.filePath("image.bin").toStdString();
        std::vector<char> bytes(12 * 1024);
        std::mt19937 fill(static_cast<std::uint32_t>(o_.seed));
        for (char& b : bytes) b = static_cast<char>(fill());
        std::ofstream(image, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!OpenObjectFile(app, image, [&app] { return BinOffsetForAddress(app, app.chip.FlashStart); }).loaded)
            return false;
        // Off line each box stops by itself after a few good chips.
        app.main.SpinEditNum.setValue(kStandaloneChipLimit);
        app.main.CheckBoxCtrl.setChecked(true);
        app.readAddress.readAddress = app.chip.FlashStart;
        app.readAddress.readLength = 256;
        return true;
    }

    // Timer1 at the test rate: as many ticks as the elapsed time holds, so a busy moment
    // does not stretch the allowances.
    void TickAsScheduled() {
        const qint64 nowUs = clock_.nsecsElapsed() / 1000;
        int ticks = 0;
        while (nextTickUs_ <= nowUs && ticks < 50) {
            SuperviseChannels(*app_);
            nextTickUs_ += o_.tickUs;
            ++ticks;
        }
        if (nextTickUs_ <= nowUs) nextTickUs_ = nowUs;  // far behind: do not catch up in a burst
    }

    void StepEnded(int ch) {
        const ProgrammerChannel& channel = app_->channels[ch];
        if (!open_[ch]) {
            ++outcomes_.endedWithoutStart;
            return;
        }
        open_[ch] = false;
        if (operation_[ch] == "download" && !channel.lastStepFailed) {
            restTarget_[ch] = channel.okCount + kStandaloneChipLimit;
            restDeadlineMs_[ch] = clock_.elapsed() + kStandaloneRestMs;
        }
        if (channel.lastTimedOut) {
            ++outcomes_.timedOut;
        } else if (channel.lastStepFailed) {
            ++outcomes_.failed;
            if (channel.lastOutOfStep) ++outcomes_.outOfStep;
            if (channel.lastMessage.empty()) ++outcomes_.failedWithoutMessage;
            if (channel.lastMessage == "操作成功！") ++outcomes_.failedWithSuccessText;
        } else {
            ++outcomes_.passed;
            const std::string& op = operation_[ch];
            if (op == "auto" || op == "program" || op == "verify") ExpectOnChip(ch);
        }
    }

    // ---- passes against the chip --------------------------------------------------------

    std::size_t ChipBytes() const { return static_cast<std::size_t>(app_->chip.FlashKB) * 1024; }

    // A pass of a step that writes or verifies the image: the chip must hold the image
    // as it is now. The channel rests (no command goes out) until the simulator has said
    // what the chip holds.
    void ExpectOnChip(int ch) {
        const int box = BoxOf(ch);
        if (box < 0) return;
        pending_.push_back({ch, box, MonotonicUs(), FlashDigest(app_->images.MainFlashImage.data(), ChipBytes())});
    }

    // Takes the simulator's output: chip reports are consumed, the rest kept.
    void ReadSimulatorOutput() {
        simLine_ += QString::fromUtf8(sim_.readAllStandardOutput());
        qsizetype end;
        while ((end = simLine_.indexOf('\n')) >= 0) {
            const QString line = simLine_.left(end);
            simLine_.remove(0, end + 1);
            if (line.startsWith("chips ")) ApplyChipReport(line);
            else simOutput_ += line + '\n';
        }
    }

    void ApplyChipReport(const QString& line) {
        const QStringList fields = line.mid(6).split(' ', Qt::SkipEmptyParts);
        if (fields.isEmpty() || !fields[0].startsWith("at=")) return;
        const std::uint64_t at = fields[0].mid(3).toULongLong();
        std::vector<PendingCheck> waiting;
        for (const PendingCheck& check : pending_) {
            if (at < check.verdictUs) {
                waiting.push_back(check);
                continue;
            }
            const QString key = "box" + QString::number(check.box) + "=";
            std::uint64_t digest = 0;
            for (const QString& field : fields)
                if (field.startsWith(key)) digest = field.mid(key.size()).toULongLong(nullptr, 16);
            ++outcomes_.passesChecked;
            if (digest != check.expected) ++outcomes_.passesNotOnChip;
        }
        pending_ = std::move(waiting);
    }

    // True while passes wait for their chip report.
    bool CheckingChips() {
        ReadSimulatorOutput();
        // A box that dropped its line comes back with another chip: its pass cannot be
        // looked at any more.
        std::erase_if(pending_, [this](const PendingCheck& check) {
            if (app_->channels[check.channel].identified) return false;
            ++outcomes_.passesUnchecked;
            return true;
        });
        if (pending_.empty()) return false;
        const std::uint64_t newest = pending_.back().verdictUs;
        if (requestedUs_ < newest) {
            ::kill(static_cast<pid_t>(sim_.processId()), SIGUSR1);
            requestedUs_ = MonotonicUs();
        } else if (MonotonicUs() - requestedUs_ > 3'000'000) {
            problems_.push_back("the simulator did not report its chips");
            outcomes_.passesUnchecked += static_cast<int>(pending_.size());
            pending_.clear();
        }
        return true;
    }

    bool AllIdle() const {
        for (const ProgrammerChannel& channel : app_->channels)
            if (channel.busy) return false;
        return true;
    }

    int IdentifiedCount() const {
        int n = 0;
        for (int ch = 0; ch < kBoxes; ++ch) n += app_->channels[ch].identified ? 1 : 0;
        return n;
    }

    // Off line work after a download: no command (which would take the boxes back on
    // line) until every box that went off line has sent its good chips, or its time is up.
    bool Resting() const {
        for (int ch = 0; ch < kBoxes; ++ch) {
            const ProgrammerChannel& channel = app_->channels[ch];
            if (restTarget_[ch] != 0 && channel.identified && channel.okCount < restTarget_[ch] &&
                clock_.elapsed() < restDeadlineMs_[ch])
                return true;
        }
        return false;
    }

    void Search() {
        ++searches_;
        SearchProgrammers(*app_);
        searchStartedMs_ = clock_.elapsed();
        searching_ = true;
    }

    void WatchSilentEnds() {
        for (int ch = 0; ch < kBoxes; ++ch) {
            if (open_[ch] && !app_->channels[ch].busy) {
                ++outcomes_.endedSilently;
                open_[ch] = false;
            }
        }
    }

    void Step() {
        if (finished_) return;
        WatchSilentEnds();
        SampleMemory();
        if (CheckingChips()) return;
        if (searching_) {
            const auto listed = static_cast<int>(app_->main.ComboBoxCOM.items().size());
            if (app_->state.programmersFound < std::min(listed, kBoxes) && clock_.elapsed() - searchStartedMs_ < kSearchWaitMs)
                return;
            searching_ = false;
        }
        if (Resting()) return;
        restTarget_.fill(0);

        if (outcomes_.started >= o_.operations) {
            if (AllIdle() && !drainedAtMs_) drainedAtMs_ = clock_.elapsed();
            // Late bytes from the boxes still count: give them a moment.
            if (drainedAtMs_ && clock_.elapsed() - drainedAtMs_ > 300) finished_ = true;
            return;
        }
        // A box that dropped its line is searched for again once the others are idle.
        if (IdentifiedCount() < kBoxes) {
            if (!AllIdle()) return;
            if (clock_.elapsed() - searchStartedMs_ < kSearchSpacingMs) return;
            Search();
            return;
        }
        IssueCommand();
    }

    const Operation& DrawOperation() {
        int total = 0;
        for (const Operation& op : Operations()) total += op.weight;
        int pick = std::uniform_int_distribution<int>(0, total - 1)(random_);
        for (const Operation& op : Operations()) {
            if (pick < op.weight) return op;
            pick -= op.weight;
        }
        return Operations().front();
    }

    void IssueCommand() {
        App& app = *app_;
        const Operation& op = DrawOperation();
        std::array<bool, kBoxes> ready{};
        bool any = false;
        for (int ch = 0; ch < (op.firstChannelOnly ? 1 : kBoxes); ++ch) {
            ready[ch] = app.channels[ch].identified && !app.channels[ch].busy;
            any = any || ready[ch];
        }
        if (!any) return;
        // A step may end inside the command already: mark the channels open first.
        for (int ch = 0; ch < kBoxes; ++ch) {
            if (!ready[ch]) continue;
            open_[ch] = true;
            operation_[ch] = op.name;
        }
        const int endedBefore = EndedCount() + outcomes_.endedWithoutStart;
        app.RunCommand([&] { op.handler(app); });
        const int endedInside = EndedCount() + outcomes_.endedWithoutStart - endedBefore;
        int started = endedInside;
        for (int ch = 0; ch < kBoxes; ++ch) {
            if (!ready[ch] || !open_[ch]) continue;
            if (app.channels[ch].busy) ++started;
            else open_[ch] = false;  // the command did not start on this channel
        }
        outcomes_.started += started;
        outcomes_.startedByOperation[op.name] += started;
    }

    int EndedCount() const { return outcomes_.passed + outcomes_.failed + outcomes_.timedOut; }

    void SampleMemory() {
        const qint64 now = clock_.elapsed();
        if (now - lastSampleMs_ < 1000) return;
        lastSampleMs_ = now;
        const long rss = ResidentBytes();
        if (rssStart_ == 0) rssStart_ = rss;
        // The first fifth of the run warms caches, pools and the ports' buffers.
        if (rssWarm_ == 0 && outcomes_.started >= o_.operations / 5) {
            rssWarm_ = rss;
            panelWarm_ = PanelBytes();
        }
        rssPeak_ = std::max(rssPeak_, rss);
        rssEnd_ = rss;
    }

    std::size_t PanelBytes() const { return app_->panel.lines().bytesReserved(); }

    void Check() {
        rssEnd_ = ResidentBytes();
        const App& app = *app_;
        if (EndedCount() != outcomes_.started)
            problems_.push_back("steps started " + std::to_string(outcomes_.started) + ", ended " +
                                std::to_string(EndedCount()));
        if (outcomes_.endedSilently)
            problems_.push_back(std::to_string(outcomes_.endedSilently) + " step(s) stopped without an end reported");
        if (outcomes_.endedWithoutStart)
            problems_.push_back(std::to_string(outcomes_.endedWithoutStart) + " end(s) reported for no running step");
        if (outcomes_.failedWithoutMessage)
            problems_.push_back(std::to_string(outcomes_.failedWithoutMessage) + " failed step(s) without a message");
        if (outcomes_.failedWithSuccessText)
            problems_.push_back(std::to_string(outcomes_.failedWithSuccessText) + " failed step(s) with the success text");
        if (outcomes_.passesNotOnChip)
            problems_.push_back(std::to_string(outcomes_.passesNotOnChip) + " pass(es) the chip does not bear out");
        if (simFigures_.count("ok") == 0) {
            problems_.push_back("the simulator printed no summary");
        } else if (simFigures_["ok"] != app.totals.okTotal || simFigures_["ng"] != app.totals.ngTotal) {
            problems_.push_back("OK/NG host " + std::to_string(app.totals.okTotal) + "/" + std::to_string(app.totals.ngTotal) +
                                ", simulator " + std::to_string(simFigures_["ok"]) + "/" + std::to_string(simFigures_["ng"]) +
                                ";" + BoxesCountedOtherwise());
        }
        // Under AddressSanitizer freed memory sits in its quarantine, so the resident size
        // says nothing about growth; its leak checker stands in for this check there.
        if (rssWarm_ != 0 && !kAddressSanitizer) {
            const long panelGrowth = static_cast<long>(PanelBytes()) - static_cast<long>(panelWarm_);
            const long growth = rssEnd_ - rssWarm_;
            if (growth > panelGrowth + kAllowedGrowthBytes)
                problems_.push_back("memory grew by " + std::to_string(growth >> 10) + " KiB after warm-up, the panel by " +
                                    std::to_string(panelGrowth >> 10) + " KiB");
        }
    }

    void Report() {
        const App& app = *app_;
        const double seconds = clock_.elapsed() / 1000.0;
        std::ostringstream md;
        md << "| figure | value |\n|---|---|\n";
        md << "| chip operations started | " << outcomes_.started << " |\n";
        md << "| by operation | ";
        for (const auto& [name, n] : outcomes_.startedByOperation) md << name << " " << n << ", ";
        md << " |\n";
        md << "| passed / failed (with message) / timed out | " << outcomes_.passed << " / " << outcomes_.failed << " / "
           << outcomes_.timedOut << " |\n";
        md << "| steps ended silently / ends without a step | " << outcomes_.endedSilently << " / "
           << outcomes_.endedWithoutStart << " |\n";
        md << "| failed with the success text | " << outcomes_.failedWithSuccessText << " |\n";
        md << "| passes of auto/program/verify checked on the chip / not borne out / unchecked (line dropped) | "
           << outcomes_.passesChecked << " / " << outcomes_.passesNotOnChip << " / " << outcomes_.passesUnchecked << " |\n";
        md << "| faults injected by the simulator | ";
        for (const char* kind : {"dropped-reply", "corrupt-checksum", "garbage", "split-reply", "failure-status", "hang-up",
                                 "delimiter-junk", "late-duplicate", "hang-up-mid-frame", "status-for-data"})
            md << kind << " " << simFigures_[kind] << ", ";
        md << "reconnections " << simFigures_["reconnections"] << " |\n";
        md << "| late duplicates on the line / steps failed out of step | " << simFigures_["duplicates-sent"] << " / "
           << outcomes_.outOfStep << " |\n";
        int writeErrors = 0, lineErrors = 0;
        for (const DriverFaultPort& port : ports_) {
            writeErrors += port.writeErrors;
            lineErrors += port.lineErrors;
        }
        md << "| faults injected by the ports | write-error " << writeErrors << ", line-error " << lineErrors << " |\n";
        md << "| searches (first + after hang-ups) | " << searches_ << " |\n";
        md << "| OK/NG host | " << app.totals.okTotal << " / " << app.totals.ngTotal << " |\n";
        md << "| OK/NG simulator | " << simFigures_["ok"] << " / " << simFigures_["ng"] << " |\n";
        md << "| RSS start / after warm-up / end / peak (KiB) | " << (rssStart_ >> 10) << " / " << (rssWarm_ >> 10) << " / "
           << (rssEnd_ >> 10) << " / " << (rssPeak_ >> 10) << " |\n";
        md << "| message panel lines (bytes) | " << app.panel.lineCount() << " (" << (PanelBytes() >> 10) << " KiB) |\n";
        md << "| duration | " << static_cast<int>(seconds) << " s |\n";
        md << "| result | " << (problems_.empty() ? "passed" : "FAILED") << " |\n";
        for (const std::string& problem : problems_) md << "\nproblem: " << problem << "\n";
        std::fputs(md.str().c_str(), stdout);
        if (!o_.report.empty()) std::ofstream(o_.report, std::ios::app) << md.str();
        if (!o_.panel.empty()) {
            std::ofstream panel(o_.panel);
            for (std::string_view line : app.panel.lines()) panel << line << "\n";
        }
    }

    const Options o_;
    std::mt19937_64 random_;
    QTemporaryDir dir_;
    std::string links_;
    QProcess sim_;
    QString simOutput_;
    QString simLine_;  // output not yet split into lines
    std::map<std::string, long long> simFigures_;
    struct Counts {
        std::uint32_t ok = 0, ng = 0;
    };
    std::array<Counts, kBoxes> hostPerBox_{}, simPerBox_{};

    cli::HeadlessPlatform headless_;
    std::unique_ptr<PortLister> lister_;
    std::array<DriverFaultPort, kChannelCount> ports_;
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<App> app_;

    QElapsedTimer clock_;
    qint64 nextTickUs_ = 0;
    bool finished_ = false;
    bool searching_ = false;
    qint64 searchStartedMs_ = 0;
    qint64 drainedAtMs_ = 0;
    int searches_ = 0;
    std::array<std::uint32_t, kBoxes> restTarget_{};
    std::array<qint64, kBoxes> restDeadlineMs_{};
    std::array<std::string, kBoxes> operation_;

    std::array<bool, kBoxes> open_{};
    struct PendingCheck {
        int channel;
        int box;
        std::uint64_t verdictUs;
        std::uint64_t expected;
    };
    std::vector<PendingCheck> pending_;
    std::uint64_t requestedUs_ = 0;
    Outcomes outcomes_;
    std::uint32_t chipsOk_ = 0, chipsNg_ = 0;

    qint64 lastSampleMs_ = 0;
    long rssStart_ = 0, rssWarm_ = 0, rssEnd_ = 0, rssPeak_ = 0;
    std::size_t panelWarm_ = 0;

    std::vector<std::string> problems_;
};

}  // namespace

int main(int argc, char** argv) {
    const auto options = ParseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: tavrel200-soak --sim PATH [--operations N] [--seed S] [--fault-rate P]\n"
                     "                      [--tick-us US] [--watchdog-s S] [--reconnect-ms MS] [--report FILE.md]\n"
                     "                      [--panel FILE]\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    // A loop stuck outside the event loop is caught here: the alarm ends the process.
    alarm(static_cast<unsigned>(options->watchdogSeconds + 60));
    Soak soak(*options);
    return soak.Run();
}
