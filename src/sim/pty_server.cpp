#include "pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tavrel::sim {
namespace {

constexpr std::uint64_t kSplitPauseUs = 1000;
constexpr std::uint64_t kQuietAfterReadErrorUs = 20'000;
constexpr int kLongestWaitMs = 500;
// Closing the master discards what the slave has not read yet, so a hang-up waits a
// little for the host to take the last reply, but not for ever.
constexpr std::uint64_t kHangupSettleUs = 10'000;
constexpr std::uint64_t kHangupLingerUs = 1'000'000;
// A box nobody reads keeps at most this much; older output is dropped.
constexpr std::size_t kMaxQueuedBytes = 1 << 20;
// A paced line is handed on in pieces of at most this many bytes, so that the last byte
// of a frame arrives when the wire would have carried it.
constexpr std::size_t kPacedPiece = 256;
// A full-speed USB serial adapter's packet to the host.
constexpr std::size_t kAdapterPacket = 64;

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

PtyServer::PtyServer(std::vector<ProgrammerConfig> boxes, std::string linkDir, std::uint32_t baud)
    : linkDir_(std::move(linkDir)), baud_(baud) {
    for (ProgrammerConfig& config : boxes) {
        config.faults.lineErrorsReachHost = false;
        auto box = std::make_unique<Box>();
        box->config = config;
        box->index = boxes_.size();
        box->programmer = std::make_unique<SimulatedProgrammer>(std::move(config));
        boxes_.push_back(std::move(box));
    }
}

PtyServer::~PtyServer() { shutdown(); }

BoxTally PtyServer::tally(std::size_t index) const {
    BoxTally total = boxes_[index]->earlier;
    total += boxes_[index]->programmer->tally();
    return total;
}

// A fresh programmer on a fresh pty: what it did before is kept in the tally, and it
// draws other faults than last time.
void PtyServer::reopenIfDue(Box& box, std::uint64_t nowUs) {
    if (box.master >= 0 || box.reopenAtUs == 0 || nowUs < box.reopenAtUs) return;
    box.reopenAtUs = 0;
    box.earlier += box.programmer->tally();
    ++box.reconnections;
    ProgrammerConfig config = box.config;
    config.seed += 1000ull * box.reconnections;
    box.programmer = std::make_unique<SimulatedProgrammer>(std::move(config));
    box.notBeforeUs = box.readQuietUntilUs = 0;
    box.rxLine.clear();  // the old line's bytes do not reach the new box
    box.txCredit = box.rxCredit = 0;
    box.txPacedAtUs = box.rxPacedAtUs = nowUs;
    box.writeBlocked = box.closeWhenDrained = false;
    box.drainedAtUs = 0;
    box.packet.clear();
    box.txCredit = box.rxCredit = 0;
    box.rxLine.clear();
    std::string error;
    if (!openBox(box, box.index, error)) closeBox(box);  // stays away; the host finds one box less
}

std::uint64_t PtyServer::nowUs() const {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

bool PtyServer::start(std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(linkDir_, ec);
    if (ec) {
        error = "cannot create " + linkDir_ + ": " + ec.message();
        return false;
    }
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        if (!openBox(*boxes_[i], i, error)) {
            shutdown();
            return false;
        }
    }
    startedUs_ = nowUs();
    clockUs_ = 0;
    return true;
}

bool PtyServer::openBox(Box& box, std::size_t index, std::string& error) {
    box.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (box.master < 0) {
        error = Errno("posix_openpt");
        return false;
    }
    if (grantpt(box.master) != 0 || unlockpt(box.master) != 0) {
        error = Errno("grantpt/unlockpt");
        return false;
    }
    // A cooked pty echoes what the host sends and turns CR into LF: make it raw at once,
    // before anybody opens the slave.
    termios raw{};
    if (tcgetattr(box.master, &raw) != 0) {
        error = Errno("tcgetattr");
        return false;
    }
    cfmakeraw(&raw);
    if (tcsetattr(box.master, TCSANOW, &raw) != 0) {
        error = Errno("tcsetattr");
        return false;
    }
    char name[128];
    if (ptsname_r(box.master, name, sizeof name) != 0) {
        error = Errno("ptsname");
        return false;
    }
    box.slavePath = name;
    // Without an open slave every read on the master fails with EIO and poll reports a
    // hang-up without end; holding one open keeps the pty usable for repeated opens.
    box.slaveKeeper = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (box.slaveKeeper < 0) {
        error = Errno("open " + box.slavePath);
        return false;
    }

    box.linkPath = (std::filesystem::path(linkDir_) / ("ttyVCP" + std::to_string(index))).string();
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(box.linkPath, ec))) {
        std::filesystem::remove(box.linkPath, ec);  // left behind by an earlier run
    }
    std::filesystem::create_symlink(box.slavePath, box.linkPath, ec);
    if (ec) {
        error = "cannot link " + box.linkPath + ": " + ec.message();
        box.linkPath.clear();
        return false;
    }
    return true;
}

void PtyServer::closeBox(Box& box) {
    // The link goes first, so whoever sees the line drop no longer finds the device.
    if (!box.linkPath.empty()) {
        // Remove only our own link: another run may have replaced it meanwhile.
        std::error_code ec;
        if (std::filesystem::read_symlink(box.linkPath, ec) == box.slavePath) std::filesystem::remove(box.linkPath, ec);
        box.linkPath.clear();
    }
    if (box.master >= 0) ::close(box.master);
    if (box.slaveKeeper >= 0) ::close(box.slaveKeeper);
    box.master = -1;
    box.slaveKeeper = -1;
    box.out.clear();
    box.outBytes = 0;
}

void PtyServer::shutdown() {
    for (auto& box : boxes_) closeBox(*box);
}

void PtyServer::collectOutput(Box& box) {
    box.programmer->takeLineErrors();  // a pty carries no line errors; the host's port raises its own
    for (auto& piece : box.programmer->takeDue()) {
        box.outBytes += piece.size();
        box.out.push_back(Piece{std::move(piece), 0});
    }
    while (box.outBytes > kMaxQueuedBytes && box.out.size() > 1) {
        box.outBytes -= box.out.front().bytes.size() - box.out.front().sent;
        box.out.pop_front();
    }
    // The line drops once the last reply before the hang-up has gone out.
    if (box.programmer->hungUp()) box.closeWhenDrained = true;
}

void PtyServer::flush(Box& box, std::uint64_t nowUs) {
    box.writeBlocked = false;
    while (!box.out.empty() && nowUs >= box.notBeforeUs) {
        Piece& piece = box.out.front();
        std::size_t allowed = piece.bytes.size() - piece.sent;
        if (baud_ != 0) allowed = std::min(allowed, static_cast<std::size_t>(box.txCredit));
        if (allowed == 0) return;
        if (adapterLatencyMs_ != 0) allowed = toAdapter(box, piece.bytes.data() + piece.sent, allowed, nowUs);
        if (adapterLatencyMs_ != 0 && allowed == 0) return;  // a full packet waits for the host
        const ssize_t written = adapterLatencyMs_ != 0 ? static_cast<ssize_t>(allowed)
                                                       : ::write(box.master, piece.bytes.data() + piece.sent, allowed);
        if (written < 0) {
            if (errno == EINTR) continue;
            // EAGAIN: the slave's queue is full; EIO: nobody has it open. Try again later.
            box.writeBlocked = errno == EAGAIN;
            return;
        }
        piece.sent += static_cast<std::size_t>(written);
        box.outBytes -= static_cast<std::size_t>(written);
        if (baud_ != 0) box.txCredit -= static_cast<double>(written);
        if (piece.sent < piece.bytes.size()) continue;
        box.out.pop_front();
        if (box.programmer->config().faults.splitChunk != 0) box.notBeforeUs = nowUs + kSplitPauseUs;
    }
}

// The adapter takes the bytes into its packet and hands the packet on when it fills;
// returns how many it took (0 while a full packet cannot be handed on).
std::size_t PtyServer::toAdapter(Box& box, const std::uint8_t* bytes, std::size_t count, std::uint64_t nowUs) {
    if (box.packet.size() >= kAdapterPacket && !sendPacket(box)) return 0;
    const std::size_t taken = std::min(count, kAdapterPacket - box.packet.size());
    if (box.packet.empty()) box.packetSinceUs = nowUs;
    box.packet.insert(box.packet.end(), bytes, bytes + taken);
    if (box.packet.size() >= kAdapterPacket) sendPacket(box);
    return taken;
}

// A packet that did not fill goes when the latency timer runs out.
void PtyServer::releaseDuePacket(Box& box, std::uint64_t nowUs) {
    if (!box.packet.empty() && nowUs - box.packetSinceUs >= std::uint64_t{adapterLatencyMs_} * 1000) sendPacket(box);
}

// One packet to the host in one write; false while the host's queue is full.
bool PtyServer::sendPacket(Box& box) {
    while (!box.packet.empty()) {
        const ssize_t written = ::write(box.master, box.packet.data(), box.packet.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            box.writeBlocked = errno == EAGAIN;
            return false;
        }
        box.packet.erase(box.packet.begin(), box.packet.begin() + written);
    }
    return true;
}

void PtyServer::readFrom(Box& box, std::uint64_t nowUs) {
    std::uint8_t buffer[16384];
    for (;;) {
        const ssize_t n = ::read(box.master, buffer, sizeof buffer);
        if (n > 0) {
            if (baud_ == 0) box.programmer->receive(buffer, static_cast<std::size_t>(n));
            else box.rxLine.insert(box.rxLine.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        // EIO (no slave open) or end of file: keep serving, but do not spin on it.
        box.readQuietUntilUs = nowUs + kQuietAfterReadErrorUs;
        return;
    }
}

// The line carries baud/11 bytes a second each way, and carries nothing ahead: time
// in which a direction had nothing to send is not saved up for later.
void PtyServer::pace(Box& box, std::uint64_t nowUs) {
    const double bytesPerUs = static_cast<double>(baud_) / 11e6;
    if (box.out.empty()) box.txCredit = std::min(box.txCredit, 0.0);
    else box.txCredit += static_cast<double>(nowUs - box.txPacedAtUs) * bytesPerUs;
    box.txPacedAtUs = nowUs;
    if (box.rxLine.empty()) box.rxCredit = std::min(box.rxCredit, 0.0);
    else box.rxCredit += static_cast<double>(nowUs - box.rxPacedAtUs) * bytesPerUs;
    box.rxPacedAtUs = nowUs;
}

// Hands the box the host bytes the line has carried so far.
void PtyServer::deliverArrived(Box& box) {
    std::uint8_t piece[kPacedPiece];
    while (!box.rxLine.empty() && box.rxCredit >= 1.0) {
        const std::size_t n = std::min({box.rxLine.size(), sizeof piece, static_cast<std::size_t>(box.rxCredit)});
        std::copy_n(box.rxLine.begin(), n, piece);
        box.rxLine.erase(box.rxLine.begin(), box.rxLine.begin() + static_cast<std::ptrdiff_t>(n));
        box.rxCredit -= static_cast<double>(n);
        box.programmer->receive(piece, n);
    }
}

// How long until the line has carried the next piece either way; 0 when nothing waits.
std::uint64_t PtyServer::usUntilPacedBytes(const Box& box) const {
    const double bytesPerUs = static_cast<double>(baud_) / 11e6;
    auto until = [&](std::size_t waiting, double credit) -> std::uint64_t {
        if (waiting == 0) return 0;
        const double needed = static_cast<double>(std::min(waiting, kPacedPiece)) - credit;
        return needed <= 0 ? 1 : static_cast<std::uint64_t>(needed / bytesPerUs) + 1;
    };
    const std::size_t unsent = box.out.empty() ? 0 : box.out.front().bytes.size() - box.out.front().sent;
    const std::uint64_t tx = until(unsent, box.txCredit);
    const std::uint64_t rx = until(box.rxLine.size(), box.rxCredit);
    if (tx == 0 || rx == 0) return std::max(tx, rx);
    return std::min(tx, rx);
}

bool PtyServer::readyToHangUp(Box& box, std::uint64_t nowUs) {
    if (!box.closeWhenDrained || !box.out.empty() || !box.packet.empty()) return false;
    if (box.drainedAtUs == 0) box.drainedAtUs = nowUs;
    const std::uint64_t since = nowUs - box.drainedAtUs;
    int unread = 0;
    // The kept slave descriptor sees the slave's input queue: what the host has not read.
    if (ioctl(box.slaveKeeper, TIOCINQ, &unread) != 0) unread = 0;
    return (since >= kHangupSettleUs && unread == 0) || since >= kHangupLingerUs;
}

void PtyServer::run(const volatile std::sig_atomic_t& stop, const sigset_t* waitMask) {
    std::vector<pollfd> fds;
    std::vector<Box*> polled;
    while (!stop) {
        if (reportRequested_ && *reportRequested_) {
            *reportRequested_ = 0;
            report_();
        }
        const std::uint64_t now = nowUs() - startedUs_;
        const std::uint64_t elapsedMs = (now - clockUs_) / 1000;
        clockUs_ += elapsedMs * 1000;

        fds.clear();
        polled.clear();
        std::uint64_t timeoutUs = kLongestWaitMs * 1000;
        auto waitAtMost = [&](std::uint64_t us) { timeoutUs = std::min(timeoutUs, us); };
        for (auto& owned : boxes_) {
            Box& box = *owned;
            reopenIfDue(box, now);
            if (box.master < 0) {
                if (box.reopenAtUs != 0) waitAtMost(box.reopenAtUs - now);
                continue;
            }
            box.programmer->advance(elapsedMs);
            if (baud_ != 0) {
                pace(box, now);
                deliverArrived(box);
            }
            collectOutput(box);
            flush(box, now);
            if (adapterLatencyMs_ != 0) releaseDuePacket(box, now);
            if (readyToHangUp(box, now)) {
                closeBox(box);
                if (reconnectMs_ != 0) {
                    box.reopenAtUs = now + std::uint64_t{reconnectMs_} * 1000;
                    waitAtMost(box.reopenAtUs - now);
                }
                continue;
            }

            short events = 0;
            if (now >= box.readQuietUntilUs) events |= POLLIN;
            else waitAtMost(box.readQuietUntilUs - now);
            if (!box.out.empty()) {
                if (box.writeBlocked) events |= POLLOUT;
                else if (now < box.notBeforeUs) waitAtMost(box.notBeforeUs - now);
                else if (baud_ == 0) waitAtMost(1000);
            }
            if (baud_ != 0) {
                if (const std::uint64_t us = usUntilPacedBytes(box)) waitAtMost(us);
            }
            if (auto next = box.programmer->msUntilNextEvent()) waitAtMost(*next * 1000);
            if (box.closeWhenDrained) waitAtMost(kHangupSettleUs);
            if (!box.packet.empty()) {
                // A packet the host's full queue refused waits for room, not for time.
                const std::uint64_t due = box.packetSinceUs + std::uint64_t{adapterLatencyMs_} * 1000;
                if (box.writeBlocked) events |= POLLOUT;
                else waitAtMost(due > now ? due - now : 1);
            }
            fds.push_back(pollfd{box.master, events, 0});
            polled.push_back(&box);
        }
        if (stop) break;

        const timespec timeout{static_cast<time_t>(timeoutUs / 1'000'000),
                               static_cast<long>(timeoutUs % 1'000'000) * 1000L};
        const int ready = ppoll(fds.data(), fds.size(), &timeout, waitMask);
        if (ready <= 0) continue;  // time, or a signal
        const std::uint64_t after = nowUs() - startedUs_;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents & POLLIN) readFrom(*polled[i], after);
            else if (fds[i].revents & (POLLHUP | POLLERR)) polled[i]->readQuietUntilUs = after + kQuietAfterReadErrorUs;
        }
    }
}

}  // namespace tavrel::sim
