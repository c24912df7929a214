// tavrel200-sim as a user runs it: a separate process serving real pseudo-terminals.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "firmware_file_writer.h"
#include "host_script.h"
#include "temp_dir.h"

namespace tavrel::sim::testing {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Every wait on the process or the line is bounded by this.
constexpr auto kPatience = 3s;

// Gives poll its timeout. A deadline already past yields 0 and not a negative number, since poll
// takes a negative timeout as wait without end. With 3 s of patience and 1200 ms gone it returns
// 1800, or 1799 once the fraction is cut off.
int MillisecondsLeft(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Owns one child process and the read end of a pipe on its standard output. The output gathers in
// output_ across calls, and a pid_ of -1 means there is no child left to signal or reap.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args) {
        int out[2];
        // On failure both members stay -1, so the destructor does nothing and waitForLine, polling
        // a negative descriptor that poll ignores, returns false at its deadline.
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv{const_cast<char*>(TAVREL_SIM_EXECUTABLE)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv failed. _exit skips the exit handlers and stdio buffers
            // copied from the test process, and waitExit then reports 127.
            _exit(127);
        }
        // The parent must give up its copy of the write end, or read would never see end of file
        // after the child ends and waitForLine would sit out its whole patience.
        close(out[1]);
        stdout_ = out[0];
    }
    ~SimProcess() {
        if (pid_ > 0) {
            // SIGKILL cannot be caught or ignored, so the blocking waitpid after it comes back. A
            // child that waitExit has reaped is skipped, because its number may belong to another
            // process by then.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stdout_ >= 0) close(stdout_);
    }

    // Reads the process's output until a line equal to `line` or the end of the patience.
    bool waitForLine(const std::string& line) {
        const auto deadline = SteadyClock::now() + kPatience;
        while (true) {
            // Searches everything received so far, so a line split over two reads, or one that
            // came before this call, is still found. The newline in the search keeps a
            // half-received line from matching.
            const std::size_t at = output_.find(line + "\n");
            if (at != std::string::npos && (at == 0 || output_[at - 1] == '\n')) return true;
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return false;
            char buffer[512];
            const ssize_t n = read(stdout_, buffer, sizeof buffer);
            if (n <= 0) return false;
            output_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Sends the signal and returns the exit code, or -1 if it did not end in time.
    int stop(int signal = SIGTERM) {
        kill(pid_, signal);
        return waitExit();
    }
    int waitExit() {
        const auto deadline = SteadyClock::now() + kPatience;
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child still runs, which keeps the deadline in
        // force.
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (MillisecondsLeft(deadline) == 0) return -1;
            // With no descriptors, poll is just a 5 ms sleep between two looks at the child.
            poll(nullptr, 0, 5);
        }
        pid_ = -1;
        // A child ended by a signal has no exit code and also gives -1, so a test expecting 0
        // accepts only an orderly exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string output_;
};

// Opens a link as the host opens a programmer port: raw, and cleared.
int OpenRaw(const std::string& path) {
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK leaves
    // the waiting to poll, which has a deadline.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fd;
    termios t{};
    tcgetattr(fd, &t);
    // Raw mode turns off echo, line editing and the translation of carriage returns and newlines,
    // any of which would alter binary frames.
    cfmakeraw(&t);
    t.c_cflag |= CSTOPB;
    tcsetattr(fd, TCSANOW, &t);
    tcflush(fd, TCIOFLUSH);
    return fd;
}

// Reads until one whole frame has arrived, the line drops, or the patience runs out.
struct LineRead {
    std::vector<Bytes> frames;
    bool dropped = false;
};
LineRead ReadFrame(int fd) {
    LineRead r;
    Bytes received;
    const auto deadline = SteadyClock::now() + kPatience;
    while (r.frames.empty() && !r.dropped) {
        pollfd p{fd, POLLIN, 0};
        // Running out of patience leaves frames empty and dropped false, so a caller can tell
        // silence from a lost line.
        if (poll(&p, 1, MillisecondsLeft(deadline)) <= 0) break;
        std::uint8_t buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            received.insert(received.end(), buffer, buffer + n);
            // A frame may come in several reads, so all bytes since the call began are decoded
            // again each time. They are local: whatever follows the frame in the same read is not
            // kept for the next call.
            r.frames = DecodeStream(received);
        } else if (n == 0 || errno == EIO) {
            // A hung-up terminal shows as end of file or as EIO. Other errors, such as EAGAIN, go
            // round again until the deadline.
            r.dropped = true;
        }
    }
    return r;
}

// Takes the printable ASCII from offset 28 up to the first other byte or the end. A reply of 28
// bytes or fewer gives an empty string.
std::string IdentityOf(const Bytes& reply) {
    std::string text;
    for (std::size_t i = 28; i < reply.size() && reply[i] >= 0x20 && reply[i] < 0x7F; ++i) text.push_back(char(reply[i]));
    return text;
}

TEST(Tavrel200Sim, servesEachBoxOnItsPtyAndRemovesTheLinksOnSigterm) {
    tavrel::testing::TempDir dir;
    const auto links = dir.path() / "links";
    SimProcess sim({"--count", "2", "--link-dir", links.string(), "--box", "1", "--version", "V2.5"});
    // The constructor returns right after the fork, so the links can be counted on only once this
    // line has come.
    ASSERT_TRUE(sim.waitForLine("ready")) << sim.output();

    const struct {
        std::string link;
        std::string identity;
    } boxes[] = {{"ttyVCP0", "Tavrel200KCP V2.1, 2026"}, {"ttyVCP1", "Tavrel200KCP V2.5, 2026"}};
    for (const auto& box : boxes) {
        const auto path = links / box.link;
        ASSERT_TRUE(std::filesystem::is_symlink(path));
        // Opened, used and closed twice: the pty must survive the host closing it.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(box.link + " round " + std::to_string(round));
            const int fd = OpenRaw(path.string());
            ASSERT_GE(fd, 0) << strerror(errno);
            ASSERT_EQ(write(fd, kHandshake.data(), kHandshake.size()), static_cast<ssize_t>(kHandshake.size()));
            const LineRead r = ReadFrame(fd);
            // Closed before the assertions, which leave the test on failure and would otherwise
            // keep the descriptor open.
            close(fd);
            ASSERT_EQ(r.frames.size(), 1u);
            const Bytes& reply = r.frames[0];
            EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 3), (Bytes{0xA3, 0xA5, 0x35}));
            EXPECT_EQ(IdentityOf(reply), box.identity);
        }
    }

    EXPECT_EQ(sim.stop(SIGTERM), 0);
    // symlink_status looks at the link itself. Following it would report a dangling link as gone,
    // though it still lay in the directory.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(links / "ttyVCP0")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(links / "ttyVCP1")));
}

TEST(Tavrel200Sim, adapterLatency_holdsAShortPacketUntilTheTimerRunsOut) {
    // A long timer, so only its lower bound is looked at: a reply's last packet does not
    // fill, so the whole reply is not in before the timer has run out.
    tavrel::testing::TempDir dir;
    SimProcess sim({"--count", "1", "--link-dir", dir.path().string(), "--adapter-latency-ms", "200"});
    ASSERT_TRUE(sim.waitForLine("ready")) << sim.output();
    const int fd = OpenRaw((dir.path() / "ttyVCP0").string());
    ASSERT_GE(fd, 0);
    // Taken before the write, so the measured span covers the whole exchange.
    const auto sent = SteadyClock::now();
    ASSERT_EQ(write(fd, kHandshake.data(), kHandshake.size()), static_cast<ssize_t>(kHandshake.size()));
    const LineRead r = ReadFrame(fd);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - sent);
    close(fd);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(IdentityOf(r.frames[0]), "Tavrel200KCP V2.1, 2026");
    // Leaves 10 ms of slack below the 200 ms timer.
    EXPECT_GE(took.count(), 190);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
}

TEST(Tavrel200Sim, hangupAfterK_dropsTheLineAndTheLink) {
    tavrel::testing::TempDir dir;
    SimProcess sim({"--count", "1", "--link-dir", dir.path().string(), "--hangup-after", "1"});
    ASSERT_TRUE(sim.waitForLine("ready")) << sim.output();
    const auto link = dir.path() / "ttyVCP0";
    const int fd = OpenRaw(link.string());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, kHandshake.data(), kHandshake.size()), static_cast<ssize_t>(kHandshake.size()));
    const LineRead answered = ReadFrame(fd);
    ASSERT_EQ(answered.frames.size(), 1u);
    // Nothing more is sent: after the one answered command the line must drop by itself, and a
    // mere time-out would leave dropped false.
    EXPECT_EQ(ReadFrame(fd).dropped, true);
    close(fd);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    EXPECT_EQ(sim.stop(SIGINT), 0);
}

TEST(Tavrel200Sim, writeFirmware_writesAFileTheBoxesIdentifyBy) {
    tavrel::testing::TempDir dir;
    const std::string path = dir.file("TavrelSCX.FWR");
    SimProcess sim({"--write-firmware", path, "--firmware-version", "V2.2", "--firmware-end", "0x17FF"});
    // In this mode the process ends by itself, so the test waits for its exit and not for a ready
    // line. The file is read only after that.
    ASSERT_EQ(sim.waitExit(), 0);
    const std::string text = tavrel::testing::TempDir::read(path);
    const Bytes file(text.begin(), text.end());
    ASSERT_GT(file.size(), 3315u);
    EXPECT_EQ(std::string(file.begin() + 7, file.begin() + 11), "V2.2");
    // The 16-bit word at offset 15 masks the fields at 17 and 23 by XOR. Applying it again
    // restores them: (0x17FF ^ key) ^ key is 0x17FF.
    const std::uint16_t key = ReadU16(&file[15]);
    EXPECT_EQ(ReadU16(&file[17]) ^ key, 0x17FF);
    EXPECT_EQ(ReadU16(&file[23]) ^ key, 2 * 2048);  // two blocks' worth of image
}

}  // namespace
}  // namespace tavrel::sim::testing
