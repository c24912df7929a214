#pragma once
// Serves simulated boxes on pseudo-terminals: one pty per box, reachable through a
// symlink DIR/ttyVCP<i> to its slave, all served from one poll loop on one thread.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "simulated_programmer.h"

namespace tavrel::sim {

class PtyServer {
public:
    // baud 0 sends as fast as the pty takes it; otherwise 11 bits per byte.
    PtyServer(std::vector<ProgrammerConfig> boxes, std::string linkDir, std::uint32_t baud);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // A box whose line dropped comes back after this long on a new pty under the same
    // link, as a programmer plugged in again (0: it stays away).
    void setReconnectDelay(std::uint32_t milliseconds) { reconnectMs_ = milliseconds; }
    // A USB serial adapter's latency timer: replies reach the host in packets of at most
    // 64 bytes, and a packet that does not fill waits this long (0: no adapter).
    void setAdapterLatency(std::uint32_t milliseconds) { adapterLatencyMs_ = milliseconds; }

    // Creates the ptys and the links; false with the reason in error.
    bool start(std::string& error);
    std::size_t size() const { return boxes_.size(); }
    const std::string& linkPath(std::size_t box) const { return boxes_[box]->linkPath; }
    const std::string& slavePath(std::size_t box) const { return boxes_[box]->slavePath; }
    // What the box has reported and injected over the whole run, across reconnections.
    BoxTally tally(std::size_t box) const;
    std::uint32_t reconnections(std::size_t box) const { return boxes_[box]->reconnections; }
    const SimulatedProgrammer& programmer(std::size_t box) const { return *boxes_[box]->programmer; }

    // While serving, runs report whenever requested is set (by a signal), and clears it.
    void setReportRequest(volatile std::sig_atomic_t* requested, std::function<void()> report) {
        reportRequested_ = requested;
        report_ = std::move(report);
    }

    // Serves until stop is set. Signals are let in only while waiting, with waitMask
    // (ppoll), so a stop request never slips in between the test and the wait.
    void run(const volatile std::sig_atomic_t& stop, const sigset_t* waitMask);

    // Closes every pty and removes the links; also done on destruction.
    void shutdown();

private:
    struct Piece {
        std::vector<std::uint8_t> bytes;
        std::size_t sent = 0;
    };
    struct Box {
        std::unique_ptr<SimulatedProgrammer> programmer;
        ProgrammerConfig config;     // what a reconnected box starts from
        std::size_t index = 0;
        BoxTally earlier;            // of the programmers before the last reconnection
        std::uint32_t reconnections = 0;
        std::uint64_t reopenAtUs = 0;  // set while a dropped box waits to come back
        int master = -1;
        int slaveKeeper = -1;  // keeps the slave alive between the host's opens
        std::string slavePath;
        std::string linkPath;
        std::deque<Piece> out;
        std::size_t outBytes = 0;
        // Pacing at the wire rate, both ways: bytes the line has carried by now and not
        // yet handed on, and when that was last worked out.
        double txCredit = 0;
        std::uint64_t txPacedAtUs = 0;
        double rxCredit = 0;
        std::uint64_t rxPacedAtUs = 0;
        std::deque<std::uint8_t> rxLine;  // host bytes still on their way to the box
        std::uint64_t notBeforeUs = 0;  // a split reply pauses between pieces
        std::uint64_t readQuietUntilUs = 0;
        bool writeBlocked = false;
        bool closeWhenDrained = false;
        std::uint64_t drainedAtUs = 0;  // when the last byte before the hang-up went out
        // The adapter's packet being filled, and since when it holds a byte.
        std::vector<std::uint8_t> packet;
        std::uint64_t packetSinceUs = 0;
    };

    bool openBox(Box& box, std::size_t index, std::string& error);
    void reopenIfDue(Box& box, std::uint64_t nowUs);
    void closeBox(Box& box);
    void collectOutput(Box& box);
    void flush(Box& box, std::uint64_t nowUs);
    std::size_t toAdapter(Box& box, const std::uint8_t* bytes, std::size_t count, std::uint64_t nowUs);
    void releaseDuePacket(Box& box, std::uint64_t nowUs);
    bool sendPacket(Box& box);
    void readFrom(Box& box, std::uint64_t nowUs);
    void pace(Box& box, std::uint64_t nowUs);
    void deliverArrived(Box& box);
    std::uint64_t usUntilPacedBytes(const Box& box) const;
    bool readyToHangUp(Box& box, std::uint64_t nowUs);
    std::uint64_t nowUs() const;

    std::vector<std::unique_ptr<Box>> boxes_;
    std::string linkDir_;
    std::uint32_t baud_;
    std::uint32_t reconnectMs_ = 0;
    std::uint32_t adapterLatencyMs_ = 0;
    volatile std::sig_atomic_t* reportRequested_ = nullptr;
    std::function<void()> report_;
    std::uint64_t startedUs_ = 0;
    std::uint64_t clockUs_ = 0;  // time already handed to the boxes
};

}  // namespace tavrel::sim
