// The desktop and the command line write the same rows for the same chips: each runs an
// automatic sequence reading the chips' UIDs and a download on four simulated programmers
// (tavrel200-sim on pseudo-terminals), and their records agree field by field but for the
// time, the elapsed seconds and the port.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/device_port_lister.h"
#include "engine/port_discovery.h"
#include "engine/supervision.h"
#include "fakes.h"
#include "qt_serial_port.h"
#include "shell/app.h"
#include "shell/chip_selection.h"
#include "shell/object_file_commands.h"
#include "shell/startup.h"
#include "shell/station_records.h"
#include "temp_dir.h"

namespace tavrel::gui {
namespace {

constexpr int kBoxes = 4;
// Who and where, named on each front end's command line; quoting and UTF-8 included.
const std::string kStation = "Line 3, station \"B\"";
const std::string kOperator = "Zoë";
const std::string kLot = "WO-4711";

// A program run to its end; its standard output and error go to the named files.
pid_t Spawn(std::vector<std::string> arguments, const std::string& out, const std::string& err) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// tavrel200-sim serving kBoxes programmers in `links` while it lives.
class Simulator {
public:
    explicit Simulator(const testing::TempDir& dir) : dir_(dir) {
        pid_ = Spawn({TAVREL_SIM_PATH, "--count", std::to_string(kBoxes), "--link-dir", dir.file("links")},
                     dir.file("sim.out"), dir.file("sim.err"));
    }
    ~Simulator() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    bool WaitReady() const {
        for (int i = 0; i < 200; ++i) {
            std::ifstream out(dir_.file("sim.out"));
            for (std::string line; std::getline(out, line);)
                if (line == "ready") return true;
            ::usleep(50'000);
        }
        return false;
    }

private:
    const testing::TempDir& dir_;
    pid_t pid_;
};

template <class Done>
bool RunEventsUntil(Done done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// RFC 4180 fields of each line (no row here holds a line break).
std::vector<std::vector<std::string>> CsvRows(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') fields.back() += line[++i];
            else if (c == '"') quoted = !quoted;
            else if (c == ',' && !quoted) fields.emplace_back();
            else fields.back() += c;
        }
        rows.push_back(fields);
    }
    return rows;
}

// The header, then the rows of the host's own commands by operation and channel (the
// channels end in either order), without a box's own chips, which come whenever a
// downloaded box programs by itself.
std::vector<std::vector<std::string>> HostRows(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    for (auto& row : CsvRows(path))
        if (row.size() > 3 && row[3] != "standalone") rows.push_back(row);
    if (rows.empty()) return rows;
    std::stable_sort(rows.begin() + 1, rows.end(), [](const auto& a, const auto& b) {
        return std::tie(a[3], a[1]) < std::tie(b[3], b[1]);
    });
    return rows;
}

void WriteImage(const std::string& path) {
    std::vector<char> bytes(8 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The desktop: the window's commands on real ports, its records over them.
void RunOnDesktop(const testing::TempDir& dir, const std::string& image, const std::string& record) {
    ::setenv("TAVREL200_PORTS", dir.file("links/ttyVCP*").c_str(), 1);
    testing::FakeClock clock;
    clock.monotonicSource = [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    };
    testing::FakePrompts prompts;
    testing::FakeRandom random;
    testing::FakeBeep beep;
    testing::FakeDialogs dialogs;
    DevicePortLister lister;
    std::array<qtio::QtSerialPort, kChannelCount> ports;
    Platform platform{clock, prompts, random, beep, lister, dialogs,
                      {&ports[0], &ports[1], &ports[2], &ports[3], &ports[4], &ports[5], &ports[6], &ports[7]}};
    auto app = std::make_unique<App>(platform);
    FormShow(*app, {"/proc/self/tavrel200", {}, dir.path().string()});
    StationRecords records(*app, {record, ""}, {kStation, kOperator, kLot});
    records.Start();
    ASSERT_TRUE(ChoosePartNamed(*app, "FG8190Sxx"));
    ASSERT_TRUE(OpenObjectFile(*app, image, [&] { return BinOffsetForAddress(*app, app->chip.FlashStart); }).loaded);
    QTimer supervision;
    QObject::connect(&supervision, &QTimer::timeout, [&] { SuperviseChannels(*app); });
    supervision.start(10);
    SearchProgrammers(*app);
    ASSERT_TRUE(RunEventsUntil([&] { return app->state.programmersFound == kBoxes; }, 10000));
    const auto idle = [&] {
        for (const ProgrammerChannel& channel : app->channels)
            if (channel.busy) return false;
        return true;
    };
    // The tick is kept in the per-user GenLogX.cfg: set here, and taken off again after.
    if (!app->main.ReadUidAfterAuto1.checked()) app->main.ReadUidAfterAuto1.click();
    ASSERT_TRUE(app->state.readChipUidAfterAuto);
    for (Button* command : {&app->main.AutoSpdBtn, &app->main.SpdBtnDownLoad}) {
        command->click();
        ASSERT_TRUE(RunEventsUntil(idle, 60000));
    }
    app->main.ReadUidAfterAuto1.click();
    supervision.stop();
    for (auto& port : ports) port.close();
    ::unsetenv("TAVREL200_PORTS");
}

void RunOnCommandLine(const testing::TempDir& dir, const std::string& image, const std::string& record) {
    for (const std::string operation : {"auto", "download"}) {
        std::vector<std::string> arguments = {TAVREL_CLI_PATH, "run", "--ports", dir.file("links/ttyVCP*"), "--part",
                                              "FG8190Sxx", "--file", image, "--record", record, "--station", kStation,
                                              "--operator", kOperator, "--lot", kLot, operation};
        if (operation == "auto") arguments.insert(arguments.end() - 1, "--read-uid");
        const pid_t cli = Spawn(arguments, dir.file("cli.out"), dir.file("cli.err"));
        int status = 0;
        ::waitpid(cli, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << operation << ": " << testing::TempDir::read(dir.file("cli.err"));
    }
}

TEST(RecordFollower, theDesktopAndTheCommandLineWriteTheSameRowsForTheSameChips) {
    testing::TempDir dir;
    const std::string image = dir.file("app.bin");
    WriteImage(image);
    {
        Simulator simulator(dir);
        ASSERT_TRUE(simulator.WaitReady());
        RunOnDesktop(dir, image, dir.file("desktop.csv"));
    }
    {
        Simulator simulator(dir);
        ASSERT_TRUE(simulator.WaitReady());
        RunOnCommandLine(dir, image, dir.file("cli.csv"));
    }
    const auto desktop = HostRows(dir.file("desktop.csv"));
    const auto cli = HostRows(dir.file("cli.csv"));
    ASSERT_EQ(desktop.size(), 1u + 2 * kBoxes) << testing::TempDir::read(dir.file("desktop.csv"));
    ASSERT_EQ(cli.size(), desktop.size()) << testing::TempDir::read(dir.file("cli.csv"));
    EXPECT_EQ(desktop[0], cli[0]);  // the header
    ASSERT_EQ(desktop[0].size(), 24u);
    // Not time, port, elapsed; nor the row and run ids, made anew each time, nor the box,
    // which a pseudo-terminal names by its path, as the port.
    const std::vector<std::size_t> compared = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 16, 18, 19, 20, 21, 22, 23};
    std::set<std::string> rowIds;
    for (std::size_t r = 1; r < desktop.size(); ++r) {
        ASSERT_EQ(desktop[r].size(), 24u);
        ASSERT_EQ(cli[r].size(), 24u);
        for (std::size_t f : compared)
            EXPECT_EQ(desktop[r][f], cli[r][f]) << "row " << r << ", " << desktop[0][f] << "\n"
                                                << testing::TempDir::read(dir.file("desktop.csv"));
        EXPECT_EQ(desktop[r][16], kStation);
        EXPECT_EQ(desktop[r][20], kOperator);
        EXPECT_EQ(desktop[r][21], kLot);
        EXPECT_EQ(desktop[r][17], desktop[r][2]);  // no adapter serial or by-id name: the port
        EXPECT_EQ(cli[r][17], cli[r][2]);
        EXPECT_EQ(desktop[r][18].rfind("Tavrel200", 0), 0u) << desktop[r][18];  // the box's identity text
        EXPECT_EQ(desktop[r][19], "");  // an object file, no project
        rowIds.insert(desktop[r][14]);
        rowIds.insert(cli[r][14]);
    }
    EXPECT_EQ(rowIds.size(), 2 * (desktop.size() - 1));  // every row its own id
    // One run on the desktop; one per invocation on the command line.
    for (std::size_t r = 2; r < desktop.size(); ++r) EXPECT_EQ(desktop[r][15], desktop[1][15]);
    EXPECT_EQ(cli[1][15], cli[kBoxes][15]);                  // the auto run's rows
    EXPECT_EQ(cli[kBoxes + 1][15], cli[2 * kBoxes][15]);     // the download run's
    EXPECT_NE(cli[1][15], cli[kBoxes + 1][15]);
    // What they agree on is the chips' truth: every auto passed with its chip's own UID,
    // every download passed with its verdict's text and no UID.
    std::set<std::string> uids;
    for (std::size_t r = 1; r <= kBoxes; ++r) {
        EXPECT_EQ(desktop[r][13], "passed");
        EXPECT_EQ(desktop[r][22].size(), 24u) << desktop[r][22];
        uids.insert(desktop[r][22]);
    }
    EXPECT_EQ(uids.size(), std::size_t{kBoxes});
    for (std::size_t r = kBoxes + 1; r < desktop.size(); ++r) {
        EXPECT_EQ(desktop[r][6], "数据下载成功！");
        EXPECT_EQ(desktop[r][22], "");
    }
}

}  // namespace
}  // namespace tavrel::gui
