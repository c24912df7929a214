#pragma once
// One programmer link. The buffers are fixed: nothing on the protocol path allocates.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "codec/frame_codec.h"
#include "engine/channel_bar.h"
#include "engine/chip_outcome.h"
#include "engine/operation.h"
#include "engine/reply_discipline.h"

namespace tavrel {

class SerialPort;

inline constexpr std::size_t kChannelBufferSize = 8192;
inline constexpr std::size_t kLargestCommandFrame = 4170;  // a 4096-byte block command
inline constexpr std::size_t kLargestReplyFrame = 4106;    // a 4096-byte read block
// Received bytes are escaped: a read block whose data is all 0xC0 or 0xDB needs twice its
// size on the wire, more than 8192 bytes, so the receive side holds that worst case.
inline constexpr std::size_t kReceiveBufferSize = 2 * kChannelBufferSize;
inline constexpr std::uint8_t kStateIdle = 0xF0;

// What the command that made the channel busy runs: its steps share one percent on the
// bar, and the automatic sequence's verdicts are counted as pieces. A firmware upgrade
// works on the programmer itself, on no chip.
enum class CommandKind : std::uint8_t { Single, Auto, Download, FirmwareUpgrade };

struct ProgrammerChannel {
    SerialPort* port = nullptr;
    ChannelBar bar;  // what the channel's bar shows
    std::string portName;
    // Why the last search did not take this port: it would not open, the box asked for a
    // firmware upgrade, or it answered as something else. Empty when it found a programmer
    // or heard nothing.
    std::string searchNote;
    // The last search found the supported model with firmware older than the file's: it is
    // no ready programmer, but an upgrade takes it.
    bool olderFirmware = false;
    // Who answered the last search here, for the chips' rows: the box's identity text, and
    // its name (the adapter's serial number, else the port's by-id name, else the path).
    std::string identity;
    std::string box;

    std::array<std::uint8_t, kReceiveBufferSize> rxBuffer{};
    std::uint16_t rxCount = 0;
    std::array<std::uint8_t, kReceiveBufferSize> rawFrame{};
    std::size_t rawLength = 0;
    std::size_t frameLength = 0;  // decoded length of the frame in frameBuffer
    std::array<std::uint8_t, kChannelBufferSize> frameBuffer{};
    std::array<std::uint8_t, LinkFrame::MaxWireLength(kLargestCommandFrame)> txBuffer{};
    ReplyWatch watch;  // which reply is the answer to the command in flight

    std::uint8_t state = 0;
    std::uint16_t replyCountdown = 0;
    // A step timed out and the handshake went out to ask whether the box still answers:
    // ticks left for its answer. Meanwhile the channel takes no command.
    std::uint16_t probeCountdown = 0;
    // The box left that handshake unanswered: out of every command until a search.
    bool notAnswering = false;
    bool identified = false;
    bool busy = false;
    bool timedGauge = false;
    bool chainedStep = false;
    bool upgrading = false;
    // An upgrade ended unfinished: the box is used again, or upgraded by itself, only
    // after a new search has asked who it is.
    bool awaitingSearch = false;
    bool awaitingOperator = false;  // a comparison box is open: the reply clock stands still
    // Frames are being routed: a data event raised meanwhile (from a handler's modal box
    // or its failed write) only appends, and the routing loop takes its bytes in order.
    bool routingFrames = false;
    // A command was sent after its step ended (the restart, the end of an upgrade): its
    // answer arrives with no step running and is expected.
    bool answerAfterStepDue = false;
    bool lastStepFailed = false;  // how the channel's last step ended
    CommandKind command = CommandKind::Single;
    // The operation of the command that started the channel's step, until that step's chip
    // has had its end: one command, one end per channel. None for a step no command started.
    Operation operation = Operation::None;
    // How the last step is ending, what its outcome is made from: the status the programmer
    // reported (0 when it passed; none when it timed out, the host gave it up, its box went
    // away, a reply came out of step or the sequence was stopped), whether it timed out or
    // got no verdict (lastStepFailed is set then too, as the chip did not pass), and the
    // last message about the channel.
    std::optional<std::uint8_t> lastStatus = 0;
    bool lastTimedOut = false;
    bool lastAbandoned = false;
    bool lastOutOfStep = false;  // a reply came that no command was waiting for
    std::string lastMessage;
    // The last chip's outcome, as it was reported; kept so its texts reuse their room.
    ChipOutcome outcome;
    std::uint64_t commandStartedUs = 0;  // the clock's microseconds when the command began here
    std::uint16_t blockIndex = 0;
    std::uint16_t blockEnd = 0;
    // The serial number of the chip in the socket, for its row: the one the host wrote into
    // it during this command (serialNumberWritten; its verify expects it), or the one a lone
    // verify read there. Cleared when a command starts on the channel.
    std::optional<std::uint32_t> serialNumber;
    bool serialNumberWritten = false;
    // Where in the flash image and in which byte order that number goes, fixed when it is
    // taken: the window's controls may change while the chip is still being programmed.
    std::uint32_t serialOffset = 0;
    bool serialBigEndian = true;
    std::array<std::uint8_t, 4> serialBytesRead{};
    // The station's setting when this channel's automatic sequence started: its chip, once
    // every step passed, has its UID read before it gets its verdict.
    bool readsChipUid = false;
    // The UID of the chip in the socket, read in this command; taken from uidReceived only
    // when the read's verdict comes, as a reply meanwhile fails it. Cleared when a command
    // starts on the channel.
    std::optional<ChipUid> chipUid;
    ChipUid uidReceived{};
    // A download for stand-alone work: the first number of this box's own range and its
    // length (0: the settings' own number and count limit).
    std::uint32_t standaloneRangeStart = 0;
    std::uint32_t standaloneRangeLength = 0;
    std::uint16_t standaloneRangeIncrement = 1;
    // The chips the box passed inside that range since the download, every report heard;
    // nothing when the numbers of its chips are unknown (engine/standalone_numbering.h).
    std::optional<std::uint32_t> standalonePassedInRange;
    // A chip of the box's own begun (a report of it heard) and not yet ended, and when.
    bool standaloneChipBegun = false;
    std::uint64_t standaloneChipStartedUs = 0;
    std::uint32_t okCount = 0;
    std::uint32_t ngCount = 0;
};

}  // namespace tavrel
