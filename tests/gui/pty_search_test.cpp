// The search end to end: the simulator serves four programmers on pseudo-terminals, the
// Qt serial ports open them, the core identifies each box, and a box that hangs up
// takes its own port out of the list.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <array>
#include <filesystem>
#include <cstdio>

#include "fakes.h"
#include "engine/device_port_lister.h"
#include "engine/port_discovery.h"
#include "qt_serial_port.h"
#include "shell/app.h"
#include "shell/startup.h"
#include "temp_dir.h"

namespace tavrel::gui {
namespace {

// tavrel200-sim running for the length of a test.
class SimulatorProcess {
public:
    explicit SimulatorProcess(std::vector<std::string> arguments) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            std::vector<char*> argv;
            arguments.insert(arguments.begin(), TAVREL_SIM_PATH);
            for (std::string& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        output_ = ::fdopen(out[0], "r");
    }
    ~SimulatorProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_) std::fclose(output_);
    }
    // Blocks until the simulator says its links are in place ("ready"), or it ends.
    bool WaitReady() {
        char line[512];
        while (output_ && std::fgets(line, sizeof line, output_))
            if (std::string(line) == "ready\n") return true;
        return false;
    }

private:
    pid_t pid_ = -1;
    std::FILE* output_ = nullptr;
};

template <class Done>
bool RunEventsUntil(Done done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(PtySearch, findsEveryBoxAndAHangupRemovesItsOwnPort) {
    testing::TempDir dir;
    SimulatorProcess simulator({"--count", "4", "--link-dir", dir.path().string(), "--box", "2", "--hangup-after", "1"});
    ASSERT_TRUE(simulator.WaitReady());

    ::setenv("TAVREL200_PORTS", dir.file("ttyVCP*").c_str(), 1);
    testing::FakeClock clock;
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
    ASSERT_EQ(app->main.ComboBoxCOM.items().size(), 4u);
    EXPECT_EQ(app->state.channelCount, 4);

    SearchProgrammers(*app);
    const bool settled = RunEventsUntil(
        [&] { return app->state.programmersFound == 4 && app->main.ComboBoxCOM.items().size() == 3; }, 10000);
    EXPECT_TRUE(settled);
    EXPECT_EQ(app->state.programmersFound, 4);
    for (int ch : {0, 1, 3}) EXPECT_TRUE(app->channels[ch].identified) << ch;
    EXPECT_FALSE(app->channels[2].identified);
    EXPECT_FALSE(ports[2].isOpen());
    const std::vector<std::string> left = {dir.file("ttyVCP0"), dir.file("ttyVCP1"), dir.file("ttyVCP3")};
    EXPECT_EQ(app->main.ComboBoxCOM.items(), left);
    int found = 0, gone = 0;
    for (const std::string_view line : app->panel.lines()) {
        found += line.find("找到设备：Tavrel200KCP") != std::string::npos;
        gone += line.find("Channel 3: Programmer gone: " + dir.file("ttyVCP2") + " hung up.") != std::string::npos;
    }
    EXPECT_EQ(found, 4);
    EXPECT_EQ(gone, 1);  // said at once, through the real port's hang-up
    for (auto& port : ports) port.close();
    ::unsetenv("TAVREL200_PORTS");
}

// What a port delivers, kept for the test to look at.
class RecordingListener final : public SerialPortListener {
public:
    std::string data;
    int errors = 0, hangups = 0;
    void onPortData(const std::uint8_t* bytes, std::size_t count) override { data.append(reinterpret_cast<const char*>(bytes), count); }
    void onPortError(int) override { ++errors; }
    void onPortHangup() override { ++hangups; }
};

int OpenDescriptorOf(const std::string& device) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == device) return std::stoi(entry.path().filename());
    }
    return -1;
}

int ModemLines(int fd) {
    int lines = 0;
    return ::ioctl(fd, TIOCMGET, &lines) == 0 ? lines : -1;
}

TEST(ProgrammerLine, aPseudoTerminalWithoutModemLinesOrLatencyIsNoLineError) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64];
    ASSERT_EQ(::ttyname_r(slave, name, sizeof name), 0);
    qtio::QtSerialPort port;
    RecordingListener listener;
    port.setListener(&listener);
    ASSERT_TRUE(port.open(name)) << port.lastError();
    EXPECT_FALSE(port.lineSetup().modemLinesCleared);  // the pty refused both requests...
    EXPECT_FALSE(port.lineSetup().lowLatency);
    ASSERT_EQ(::write(master, "\xC0\x01", 2), 2);
    QElapsedTimer timer;
    timer.start();
    while (listener.data.size() < 2 && timer.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(listener.data, std::string("\xC0\x01", 2));  // ...and the line works on
    EXPECT_EQ(listener.errors, 0);
    EXPECT_EQ(listener.hangups, 0);
    port.close();
    ::close(slave);
    ::close(master);
}

TEST(ProgrammerLine, aRealSerialDeviceHasDtrAndRtsClearedOnOpen) {
    // A UART of this machine stands in for an adapter: the requests are the same ioctls.
    const char* device = "/dev/ttyS0";
    const int probe = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (probe < 0) GTEST_SKIP() << device << " cannot be opened here";
    int raise = TIOCM_DTR | TIOCM_RTS;
    const bool hasModemLines = ::ioctl(probe, TIOCMBIS, &raise) == 0;
    ::close(probe);
    if (!hasModemLines) GTEST_SKIP() << device << " has no modem lines";
    qtio::QtSerialPort port;
    RecordingListener listener;
    port.setListener(&listener);
    ASSERT_TRUE(port.open(device)) << port.lastError();
    EXPECT_TRUE(port.lineSetup().modemLinesCleared);
    // Read through the port's own descriptor: opening the device again would raise them.
    const int lines = ModemLines(OpenDescriptorOf(device));
    ASSERT_GE(lines, 0);
    EXPECT_EQ(lines & (TIOCM_DTR | TIOCM_RTS), 0);
    port.close();
}

// A pseudo-terminal whose master the test reads (or leaves unread: a stalled reader) and
// closes (a hang-up), with the Qt port open on its slave.
class StallingLine {
public:
    StallingLine() {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        char name[64];
        if (::ttyname_r(slave_, name, sizeof name) == 0) name_ = name;
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~StallingLine() {
        CloseMaster();
        if (slave_ >= 0) ::close(slave_);
    }
    const std::string& name() const { return name_; }
    // Reads what is there now.
    std::string Drain() {
        std::string got;
        char chunk[65536];
        for (ssize_t n; master_ >= 0 && (n = ::read(master_, chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
        return got;
    }
    void CloseMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1, slave_ = -1;
    std::string name_;
};

// Frames are written until the driver's buffer is full and Qt meets EAGAIN: what that
// takes, and the bytes written, in order.
std::string FillUntilFull(qtio::QtSerialPort& port) {
    std::string written;
    std::vector<std::uint8_t> frame(4170);
    for (int i = 0; i < 64; ++i) {
        for (std::size_t b = 0; b < frame.size(); ++b) frame[b] = static_cast<std::uint8_t>(i * 7 + b);
        if (!port.write(frame.data(), frame.size())) break;
        written.append(reinterpret_cast<const char*>(frame.data()), frame.size());
    }
    return written;
}

TEST(ProgrammerLine, aFullTransmitBufferWaitsAndEveryFrameGoesOutWhole) {
    StallingLine line;
    qtio::QtSerialPort port;
    RecordingListener listener;
    port.setListener(&listener);
    ASSERT_TRUE(port.open(line.name())) << port.lastError();
    const std::string written = FillUntilFull(port);  // 260 KB: far more than a pty holds
    RunEventsUntil([] { return false; }, 300);        // the reader stalls a while
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(listener.hangups, 0);
    EXPECT_EQ(listener.errors, 0);
    std::string received;
    RunEventsUntil([&] { return (received += line.Drain()).size() >= written.size(); }, 5000);
    EXPECT_EQ(received.size(), written.size());
    EXPECT_TRUE(received == written);  // whole and in order
    EXPECT_EQ(listener.hangups, 0);
    EXPECT_EQ(listener.errors, 0);
}

TEST(ProgrammerLine, aWriteThatStallsFailsAsAWriteErrorNotAHangup) {
    // Many frames meet EAGAIN; one write larger than the line's buffer is taken in part,
    // with no error, and then nothing more.
    for (const bool single : {false, true}) {
        StallingLine line;
        qtio::QtSerialPort port;
        port.setStalledWriteLimit(300);
        RecordingListener listener;
        port.setListener(&listener);
        ASSERT_TRUE(port.open(line.name())) << port.lastError();
        if (single) {
            const std::vector<std::uint8_t> frame(256 * 1024, 0x33);
            ASSERT_TRUE(port.write(frame.data(), frame.size()));
        } else {
            FillUntilFull(port);
        }
        RunEventsUntil([&] { return listener.errors > 0; }, 3000);
        EXPECT_EQ(listener.errors, 1) << single;
        EXPECT_EQ(listener.hangups, 0) << single;
        EXPECT_TRUE(port.isOpen()) << single;
        EXPECT_NE(port.lastError().find("write stalled"), std::string::npos) << port.lastError();
        // What was queued is dropped with the failed write: none of it follows later.
        line.Drain();
        RunEventsUntil([] { return false; }, 200);
        EXPECT_LT(line.Drain().size(), 4170u) << single;
    }
}

TEST(ProgrammerLine, aHangupEndsThePortOnceWithOrWithoutBytesQueued) {
    for (const bool queued : {false, true}) {
        StallingLine line;
        qtio::QtSerialPort port;
        RecordingListener listener;
        port.setListener(&listener);
        ASSERT_TRUE(port.open(line.name())) << port.lastError();
        if (queued) FillUntilFull(port);
        line.CloseMaster();
        RunEventsUntil([&] { return !port.isOpen(); }, 3000);
        RunEventsUntil([] { return false; }, 100);
        EXPECT_FALSE(port.isOpen()) << queued;
        EXPECT_EQ(listener.hangups, 1) << queued;
        EXPECT_EQ(listener.errors, 0) << queued;
    }
}

}  // namespace
}  // namespace tavrel::gui
