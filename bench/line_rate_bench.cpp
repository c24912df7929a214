// How close the host keeps a production line to what the serial line allows: runs the
// download and the automatic sequence (blank check, program, verify) of a 128 KB part on
// 1, 4 and 8 simulated programmers paced at 1,000,000 baud on pseudo-terminals, and
// prints per run the bytes on the wire both ways, the bound they set, the time taken and
// their ratio, the host's turnaround from a reply to the next command, and the host's CPU
// time per chip. Then the automatic sequence on eight channels again behind USB serial
// adapters whose latency timer is 16 ms (the common default) and 1 ms.
//   line_rate_bench [--sim PATH] [--baud RATE] [--channels 1,4,8]

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "shell/chip_selection.h"
#include "headless_platform.h"
#include "shell/object_file_commands.h"
#include "engine/device_port_lister.h"
#include "engine/port_discovery.h"
#include "event_wait.h"
#include "qt_serial_port.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/startup.h"
#include "engine/supervision.h"
#include "simulator_process.h"
#include "turnaround.h"

namespace tavrel::bench {
namespace {

// Runs the application's own commands against simulated programmers and sets the time taken
// against the least the serial line allows. Each measurement starts fresh simulators and a fresh
// host, searches for the programmers, clears the turnaround log and then runs one command while Qt
// events are served. The bytes counted at the ports give the bound, and the same ports feed the
// log from which the percentiles come. A run that cannot start ends the program with 2, a failed
// one with 1 after the rest have run.
constexpr const char* kPart = "SC32F52128LF1G";  // 128 KB of flash
constexpr std::size_t kImageBytes = 128 * 1024;

struct CpuTime {
    double user = 0, system = 0;
    CpuTime operator-(const CpuTime& other) const { return {user - other.user, system - other.system}; }
};

CpuTime CpuSeconds() {
    // RUSAGE_SELF covers all threads of this process but not its child processes.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// One command's figures; boundSeconds is left at 0 here, as main works out the bound from
// maxWireBytes and the baud rate.
struct Measured {
    double seconds = 0, boundSeconds = 0;
    CpuTime cpu;
    std::uint64_t maxWireBytes = 0;
    bool passed = false;
};

// A whole application without a window, built on measured ports. Search has to succeed before Run,
// which needs programmers to talk to.
class HostUnderTest {
public:
    HostUnderTest(const std::string& imagePath, TurnaroundLog& log) {
        for (int i = 0; i < kChannelCount; ++i) ports_[i] = std::make_unique<MeasuredPort>(serialPorts_[i], log);
        platform_ = std::make_unique<Platform>(Platform{headless_.clock, headless_.prompts, headless_.random,
                                                        headless_.beep, lister_, headless_.dialogs, {}});
        // The platform takes plain pointers, while ports_ keeps ownership. They are filled in
        // before the App is built on the platform.
        for (int i = 0; i < kChannelCount; ++i) platform_->ports[i] = ports_[i].get();
        app_ = std::make_unique<App>(*platform_);
        App& app = *app_;
        app.state.exeDirectory = folder_.path().toStdString() + "/";
        ApplyStartupDefaults(app);
        // The part is chosen before the file is opened, because the offset callback reads the
        // chip's FlashStart.
        ChoosePartNamed(app, kPart);
        OpenObjectFile(app, imagePath, [&app] { return BinOffsetForAddress(app, app.chip.FlashStart); });
        app.main.CheckBoxOpt.setChecked(false);  // blank check, program, verify
    }

    bool Search(std::size_t boxes) {
        App& app = *app_;
        ListProgrammerPorts(app);
        // Depends on the list just filled by ListProgrammerPorts: 4 ports or fewer give 4
        // channels, 5 or more give 8.
        app.state.channelCount = app.main.ComboBoxCOM.items().size() <= 4 ? 4 : 8;
        SearchProgrammers(app);
        return qtio::RunEventsUntil([&] { return app.state.programmersFound >= boxes; }, 5000);
    }

    Measured Run(void (*command)(App&)) {
        App& app = *app_;
        // The search has already sent traffic through these ports, which would otherwise raise the
        // bound.
        for (auto& port : ports_) port->written = port->read = 0;
        // Stands in for the periodic supervision of the channels while a command runs. It is
        // local, so it stops when Run returns.
        QTimer supervision;
        QObject::connect(&supervision, &QTimer::timeout, [&app] { SuperviseChannels(app); });
        supervision.start(10);
        // A failure left from an earlier step would otherwise count against this run.
        for (ProgrammerChannel& channel : app.channels) channel.lastStepFailed = false;

        Measured m;
        const CpuTime cpuBefore = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        app.RunCommand([&] { command(app); });
        // The channels busy straight after the command are the ones it started; only these are
        // waited for and judged.
        std::vector<int> started;
        for (int ch = 0; ch < kChannelCount; ++ch)
            if (app.channels[ch].busy) started.push_back(ch);
        // Ends when the last started channel is idle, or at the time limit. A channel still busy
        // then makes the run fail in the check below.
        qtio::RunEventsUntil([&] { return std::none_of(started.begin(), started.end(), [&](int ch) { return app.channels[ch].busy; }); },
                       120'000);
        m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m.cpu = CpuSeconds() - cpuBefore;
        // With no channel started there is nothing to judge, and the run counts as failed.
        m.passed = !started.empty();
        for (int ch : started) {
            m.passed = m.passed && !app.channels[ch].busy && !app.channels[ch].lastStepFailed;
            // Each channel has its own line and they run side by side, so the busiest one sets the
            // bound, not the sum. Both directions are added together, as if commands and replies
            // took turns.
            m.maxWireBytes = std::max(m.maxWireBytes, ports_[ch]->written + ports_[ch]->read);
        }
        return m;
    }

private:
    // Members are destroyed in reverse order: the App goes first, then the platform it refers to,
    // then the measured ports, and only then the serial ports they wrap.
    QTemporaryDir folder_;
    cli::HeadlessPlatform headless_;
    DevicePortLister lister_;
    std::array<qtio::QtSerialPort, kChannelCount> serialPorts_;
    std::array<std::unique_ptr<MeasuredPort>, kChannelCount> ports_;
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<App> app_;
};

// The fixed seed gives the same image on each run. The temporary stream is closed at the end of
// its statement, so the file is complete before the path is returned.
std::string WriteRandomImage(const std::string& folder) {
    std::vector<char> bytes(kImageBytes);
    std::mt19937 random(2026);
    for (char& b : bytes) b = static_cast<char>(random());
    const std::string path = folder + "/image.bin";
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char** argv) {
    using namespace tavrel;
    using namespace tavrel::bench;
    QCoreApplication application(argc, argv);
    std::string simulator = qtio::FindSimulator(QCoreApplication::applicationDirPath().toStdString() + "/../src/sim");
    unsigned baud = 1'000'000;
    std::vector<int> channelCounts = {1, 4, 8};
    // Options are read in pairs of name and value, so a last name without a value is not looked
    // at.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--sim") simulator = argv[i + 1];
        else if (option == "--baud") baud = static_cast<unsigned>(std::stoul(argv[i + 1]));
        else if (option == "--channels") {
            // The given list replaces the default one: "1,8" leaves just 1 and 8.
            channelCounts.clear();
            std::stringstream list(argv[i + 1]);
            for (std::string item; std::getline(list, item, ',');) channelCounts.push_back(std::stoi(item));
        }
    }
    QTemporaryDir folder;
    const std::string image = WriteRandomImage(folder.path().toStdString());

    std::printf("%-9s %-9s %11s %9s %9s %7s %12s %12s %14s\n", "operation", "channels", "wire bytes", "bound s",
                "taken s", "ratio", "turn p50 us", "turn p99 us", "cpu ms/chip");
    std::printf("%100s\n", "user+system");
    bool allPassed = true;
    // One run of a command on fresh simulated programmers; false when it could not start.
    auto measure = [&](const char* name, void (*command)(App&), int channels, std::vector<std::string> simOptions,
                       const char* label) {
        qtio::SimulatorProcess boxes;
        std::string error;
        // Put in front of the caller's options, so the simulators and the bound below work from
        // the same rate.
        simOptions.insert(simOptions.begin(), {"--baud", std::to_string(baud)});
        if (!boxes.Start(channels, simulator, error, simOptions)) {
            std::fprintf(stderr, "line_rate_bench: %s\n", error.c_str());
            return false;
        }
        TurnaroundLog log;
        // Declared after the simulators and the log, so the host is torn down while both still
        // exist.
        HostUnderTest host(image, log);
        if (!host.Search(static_cast<std::size_t>(channels))) {
            std::fprintf(stderr, "line_rate_bench: the host found fewer than %d programmers\n", channels);
            return false;
        }
        // Drops the turnarounds of the search, leaving those of the command alone.
        log.clear();
        const Measured m = host.Run(command);
        // Eleven bits per byte: 150,000 bytes at 1,000,000 baud give 1.65 s, and a run of 1.815 s
        // then shows a ratio of 1.1.
        const double bound = static_cast<double>(m.maxWireBytes) * 11.0 / baud;
        allPassed = allPassed && m.passed;
        // The CPU time is that of the whole host process, so it is divided by the channels to give
        // a figure per chip.
        std::printf("%-9s %-9s %11llu %9.3f %9.3f %7.3f %12.0f %12.0f %7.2f+%-6.2f%s\n", name, label,
                    static_cast<unsigned long long>(m.maxWireBytes), bound, m.seconds, m.seconds / bound,
                    log.percentileUs(50), log.percentileUs(99), m.cpu.user * 1e3 / channels,
                    m.cpu.system * 1e3 / channels, m.passed ? "" : "  FAILED");
        std::fflush(stdout);
        return true;
    };
    for (const int channels : channelCounts) {
        for (const auto& [name, command] : {std::pair{"download", &SpdBtnDownLoadClick}, std::pair{"auto", &AutoSpdBtnClick}})
            if (!measure(name, command, channels, {}, std::to_string(channels).c_str())) return 2;
    }
    std::printf("\nbehind USB serial adapters (replies in 64-byte packets, a short one held by the latency timer):\n");
    // These runs use eight channels whatever --channels says.
    for (const int latencyMs : {16, 1}) {
        const std::string label = "8 @" + std::to_string(latencyMs) + "ms";
        if (!measure("auto", &AutoSpdBtnClick, 8, {"--adapter-latency-ms", std::to_string(latencyMs)}, label.c_str()))
            return 2;
    }
    return allPassed ? 0 : 1;
}
