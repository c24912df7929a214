#pragma once
// The device side of the serial protocol: one programmer box with the chip in its
// socket. It is fed the host's bytes in any split, answers each frame, and hands out
// what it sends once its (injected) clock says the bytes are due. No I/O, no threads:
// the in-process link and the pty server move the bytes and the time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "codec/status_codes.h"
#include "command_frames_view.h"
#include "seeded_random.h"
#include "sparse_memory.h"

namespace tavrel::sim {

inline constexpr std::size_t kMainFlashCapacity = 4 * 1024 * 1024;  // block indices up to 4 MiB
inline constexpr std::size_t kNvmCapacity = 64 * 1024;
inline constexpr std::size_t kOptionBytes = 256;
inline constexpr std::size_t kUidSize = 12;
inline constexpr std::size_t kDataBlockSize = 4096;
// Room for any decoded host frame; the largest, a block command, is 4170 bytes.
inline constexpr std::size_t kFrameBufferSize = 8192;

// The progress steps and status codes the box reports are the codec's (codec/status_codes.h).

// Misbehaviour on request, for exercising the host's error paths.
struct FaultModes {
    bool silent = false;                           // never sends anything
    std::optional<std::uint32_t> silentAfter{};    // answers the first K host frames only
    double corruptChecksum = 0.0;                  // chance that a reply's FrameCrc is wrong
    bool garbage = false;                          // stray bytes (never 0xC0) before every frame
    std::size_t splitChunk = 0;                    // hand out replies in pieces of this size
    std::optional<std::uint32_t> hangupAfter{};    // the line drops after answering K frames
    std::optional<std::uint8_t> chipStatus{};      // every chip operation fails with this status
    std::uint32_t blockMs = 0;                     // device time per command before its reply
    std::uint32_t handshakeMs = 0;                 // device time before answering the handshake
    bool delimiterJunk = false;                    // stray bytes holding a 0xC0 before or after every frame
    bool lateDuplicate = false;                    // every reply sent again 30 ms later
    bool statusForData = false;                    // reads answered with a bare success status, no data
    // The chip ID read alone: fails with this status, answers with this many bytes (fewer:
    // part of the UID, 0 a bare success status; more: the UID and filler), or gets no answer.
    std::optional<std::uint8_t> uidStatus{};
    std::optional<std::size_t> uidBytes{};
    bool uidSilent = false;
    std::optional<std::uint32_t> hangupMidFrameAfter{};  // after K frames the line drops inside a reply
    // Chance per host write that the in-process port fails it with a write error, and per
    // reply that a line error is raised before it (a pty cannot carry either).
    double writeError = 0.0;
    double lineError = 0.0;
    bool lineErrorsReachHost = true;               // false on a pty: the mix leaves line errors out
    // Chance that one host frame meets one fault drawn from the mix below (a lost reply,
    // a bad checksum, stray bytes, a reply in pieces, a failure status, a dropped line,
    // stray bytes with a false delimiter, a late duplicate, a line dropped inside a reply,
    // a bare status where data is due, a line error before the reply). On the in-process
    // port the same chance applies to a write error per host write.
    double randomFaultRate = 0.0;
};

// The faults a random mix can draw, one per host frame (a write error per host write).
enum class RandomFault {
    DroppedReply,
    CorruptChecksum,
    Garbage,
    SplitReply,
    FailureStatus,
    Hangup,
    DelimiterJunk,
    LateDuplicate,
    HangupMidFrame,
    StatusForData,
    LineError,
    WriteError,
};
inline constexpr std::size_t kRandomFaultKinds = 12;
// Drawn per host frame; the write error is drawn by the in-process port per write.
inline constexpr std::size_t kFrameFaultKinds = 11;
const char* RandomFaultName(RandomFault fault);

// What a box has done that a soak run compares with the host: chips it reported finished
// (completion frames handed to the line) and the random faults it injected, by kind.
struct BoxTally {
    std::uint32_t chipsPassed = 0;
    std::uint32_t chipsFailed = 0;
    std::uint32_t duplicatesSent = 0;  // late duplicates that left the box whole
    std::array<std::uint32_t, kRandomFaultKinds> faults{};
    BoxTally& operator+=(const BoxTally& other);
};

struct ProgrammerConfig {
    std::string identity = "Tavrel200KCP V2.1, 2026";
    bool upgradeMarker = false;                    // "JQ" in bytes 8-9 of the identity reply
    std::uint8_t successStatus = kStatusOk;        // 0 or 6
    bool progressDuringCommands = false;           // progress frames ahead of chip replies
    std::uint32_t standaloneIntervalMs = 2000;     // chip insertion period in stand-alone mode
    double standaloneFailRate = 0.0;               // chance that a stand-alone chip fails
    std::uint32_t standaloneChips = 0;             // chips per stand-alone session (0: no end)
    std::uint8_t standaloneFailureStatus = kStatusFlashError;
    bool logStandaloneChips = false;               // keep what each stand-alone chip ended with
    // The first chip's UID; each chip put in the socket after it has the next (ChipUidOf).
    std::array<std::uint8_t, kUidSize> uid = {0x35, 0x31, 0x4B, 0x43, 0x50, 0x00,
                                              0x12, 0x34, 0x56, 0x78, 0x9A, 0x01};
    std::uint8_t protection = 0;                   // the chip first in the socket is protected
    // The operator's part: every blank check after the first on a chip (the start of the
    // next automatic sequence) finds that chip taken out and a new, blank one in its place.
    bool newChipAfterAuto = false;
    std::uint64_t seed = 1;
    FaultModes faults;
};

// The chip in the socket.
struct SimulatedChip {
    SparseMemory flash{kMainFlashCapacity};
    SparseMemory nvm{kNvmCapacity};
    std::array<std::uint8_t, kOptionBytes> options;
    std::array<std::uint8_t, kUidSize> uid{};
    // 0, or the status a protected chip answers with (16, 19 or 90); erase clears it.
    std::uint8_t protection = 0;

    SimulatedChip() { options.fill(SparseMemory::kErased); }
    bool blank() const { return flash.blank() && nvm.blank(); }
    void erase();
};

class SimulatedProgrammer {
public:
    explicit SimulatedProgrammer(ProgrammerConfig config = {});

    // The host's bytes, in whatever pieces the line delivers them.
    void receive(const std::uint8_t* bytes, std::size_t count);

    // Moves the box's clock on; stand-alone chips are inserted as their time comes.
    void advance(std::uint64_t milliseconds);
    std::uint64_t now() const { return now_; }

    // What the box has sent by now, in order: one entry per piece on the line (a whole
    // frame unless replies are split). Taken out of the box.
    std::vector<std::vector<std::uint8_t>> takeDue();
    // Milliseconds until more output is due or a chip is inserted; none when idle.
    std::optional<std::uint64_t> msUntilNextEvent() const;
    // The line has dropped (hang-up fault); it stays down.
    bool hungUp() const { return hungUp_; }
    // Line errors due on the line by now, taken out (the in-process port raises them).
    std::uint32_t takeLineErrors();
    // Whether the next host write fails (the in-process port reports a write error).
    bool drawWriteError();
    const BoxTally& tally() const { return tally_; }

    ProgrammerConfig& config() { return config_; }
    SimulatedChip& chip() { return chip_; }
    const SimulatedChip& chip() const { return chip_; }

    // What the downloads left for stand-alone work.
    const std::optional<OfflineRecordView>& standaloneConfig() const { return standaloneConfig_; }
    const SparseMemory& downloadedMain() const { return downloadedMain_; }
    const SparseMemory& downloadedNvm() const { return downloadedNvm_; }
    bool standalone() const { return standalone_; }
    std::uint32_t standalonePassed() const { return standalonePassed_; }
    std::uint32_t standaloneFailed() const { return standaloneFailed_; }
    std::uint32_t nextSerialNumber() const { return serialNumber_; }
    // Each stand-alone chip finished (with logStandaloneChips), in order: its completion
    // status and the serial number read back from its flash, none when none was written.
    struct StandaloneChip {
        std::uint8_t status = 0;
        std::optional<std::uint32_t> serialNumber;
    };
    const std::vector<StandaloneChip>& standaloneChipLog() const { return standaloneChipLog_; }

    // The identity it answers the search with, and its version token ("V2.1").
    const std::string& identity() const { return config_.identity; }
    std::string firmwareVersion() const;
    const std::vector<std::uint8_t>& firmwareImage() const { return firmwareImage_; }
    std::uint32_t completedUpgrades() const { return completedUpgrades_; }

private:
    struct Pending {
        std::uint64_t due = 0;
        std::vector<std::uint8_t> bytes;  // empty: the line drops here
        bool standalone = false;
        std::optional<bool> completion{};  // the last piece of a chip's completion: passed?
        bool duplicate = false;            // a late copy of a reply already sent
        bool lastPiece = true;             // a whole frame, or the piece that ends one
    };
    struct Outcome {
        std::uint8_t status = kStatusOk;
        std::vector<std::uint8_t> data;  // a data reply when not empty
        std::optional<std::uint8_t> progressStep;
        std::uint16_t progressCount = 0;
        std::uint16_t progressMaximum = 100;
        bool unanswered = false;  // the box sends nothing back
    };

    void handleRawFrame(const std::vector<std::uint8_t>& raw);
    bool admitHostFrame();
    void drawRandomFault(bool handshake);
    bool takeFault(RandomFault fault);
    void leaveStandaloneUnlessRestart(std::uint8_t code, std::uint8_t decodeResult);
    void answerHandshake();
    void answerCommand(const std::uint8_t* frame, std::size_t n, std::uint8_t decodeResult);
    Outcome execute(const std::uint8_t* frame);  // a whole, checked command frame
    Outcome configDownload(const std::uint8_t* frame, std::uint16_t length);
    Outcome blockDownload(SparseMemory& target, const std::uint8_t* frame, std::uint16_t length);
    Outcome chipOperation(const std::uint8_t* frame, std::uint16_t length);
    Outcome writeBlock(SparseMemory& target, std::uint8_t step, const std::uint8_t* frame, std::uint16_t length);
    Outcome readBlock(const SparseMemory& source, std::uint8_t step, const std::uint8_t* frame, std::uint16_t length);
    Outcome readMemory(const SettingsView& settings, const std::uint8_t* frame);
    Outcome firmwareBlock(const std::uint8_t* frame, std::uint16_t length);
    Outcome firmwareFinish();

    Outcome success() const { return Outcome{config_.successStatus, {}, {}, 0, 100}; }
    static Outcome failure(std::uint8_t status) { return Outcome{status, {}, {}, 0, 100}; }

    Outcome chipIdRead();
    void insertNewChip();
    void enterStandalone(std::uint64_t from);
    void leaveStandalone();
    std::uint64_t runStandaloneChip(std::uint64_t insertedAt);

    void sendReply(std::uint64_t due, std::uint8_t code, std::uint16_t parameter, const std::uint8_t* payload,
                   std::size_t length);
    void sendProgress(std::uint64_t due, std::uint8_t step, std::uint8_t status, std::uint16_t count,
                      std::uint16_t maximum, bool standalone);
    void sendFrame(std::uint64_t due, const std::uint8_t* frame, std::size_t n, bool standalone,
                   std::optional<bool> completion = std::nullopt, bool duplicate = false);
    std::vector<std::uint8_t> junk(bool withDelimiter);
    bool cutsThisReply();
    void queue(Pending item);

    ProgrammerConfig config_;
    SeededRandom random_;
    FrameCutter cutter_;
    std::deque<Pending> outgoing_;  // ordered by due time
    std::uint64_t now_ = 0;
    std::uint64_t busyUntil_ = 0;
    std::uint64_t hostWorkUntil_ = 0;  // the part of busyUntil_ owed to host commands
    std::uint32_t hostFrames_ = 0;
    bool hangupQueued_ = false;
    std::uint32_t lineErrorsDue_ = 0;
    bool hungUp_ = false;
    std::optional<RandomFault> fault_;  // drawn for the host frame being answered
    BoxTally tally_;

    SimulatedChip chip_;
    std::uint32_t chipsInserted_ = 0;  // chips put in after the first
    bool chipBlankChecked_ = false;    // the chip in the socket has had a blank check
    std::optional<OfflineRecordView> standaloneConfig_;
    SparseMemory downloadedMain_{kMainFlashCapacity};
    SparseMemory downloadedNvm_{kNvmCapacity};
    bool nvmDownloaded_ = false;
    bool standalone_ = false;
    std::uint64_t nextInsertion_ = 0;
    std::uint32_t standalonePassed_ = 0;
    std::uint32_t standaloneFailed_ = 0;
    std::uint32_t chipsThisSession_ = 0;  // stand-alone chips since the last restart
    std::uint32_t serialNumber_ = 0;
    std::vector<StandaloneChip> standaloneChipLog_;

    std::vector<std::uint8_t> firmwareImage_;
    std::uint32_t firmwareBlocks_ = 0;
    std::uint32_t completedUpgrades_ = 0;
};

using ChipUidBytes = std::array<std::uint8_t, kUidSize>;
// The UID of box `box`'s first chip under the simulator's seed: six bytes drawn from the
// seed, the box, a zero, and the chip's number (0) in the last four bytes, big-endian.
ChipUidBytes FirstChipUid(std::uint64_t seed, int box);
// The UID of the n-th chip after the one whose UID is `first`: n added to its last four
// bytes, read big-endian. Every chip a box puts in its socket has its own.
ChipUidBytes ChipUidOf(const ChipUidBytes& first, std::uint32_t n);

// The eight bytes of a progress report with its zero-sum byte.
std::array<std::uint8_t, 8> MakeProgressFrame(std::uint8_t step, std::uint8_t status, std::uint16_t count,
                                              std::uint16_t maximum);

}  // namespace tavrel::sim
