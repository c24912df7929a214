/*
 * Plays the box's end of the line on a clock that advance moves on. Received bytes are cut into
 * frames, a frame may draw one fault, and a command takes effect at once while its reply is queued
 * with a due time; takeDue hands out the pieces the clock has reached. An accepted restart puts
 * the box off line, where advance runs whole chips from the downloaded configuration and images
 * until the host speaks again or a limit is met. An empty queued piece stands for the dropped
 * line. Faults share one seeded generator, so the order of the draws shapes a run.
 */
#include "simulated_programmer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "firmware_file_writer.h"
#include "codec/frame_codec.h"
#include "codec/programmer_identity.h"
#include "codec/protocol_codes.h"

namespace tavrel::sim {
namespace {

constexpr std::size_t kSettingsAt = CommandFrame::kPayload;                 // in chip commands
constexpr std::size_t kBlockDataAt = CommandFrame::kPayload + kSettingsBlockSize;
constexpr std::size_t kReadAddressAt = kSettingsAt + 48;                     // replaces the flash CRC
constexpr std::size_t kReadLengthAt = kSettingsAt + 52;
constexpr std::size_t kMaxMemoryRead = 4096;
constexpr std::size_t kMinMemoryRead = 16;  // the host shows at least one row of 16
constexpr std::uint16_t kFirmwareBlockPayload = 4128;
constexpr std::uint8_t kRestartTag[5] = {'R', 'E', 'S', 'T', 0xA8};

// Picks the commands that a configured chipStatus turns into failures. Downloads, restart and
// firmware commands are left out and still work with that fault set.
bool IsChipCommand(std::uint8_t code) {
    switch (code) {
    case kCmdChipOperation:
    case kCmdProgramBlock:
    case kCmdNvmWriteBlock:
    case kCmdReadMainBlock:
    case kCmdReadNvmBlock: return true;
    default: return false;
    }
}

// Failure statuses a faulty chip operation answers with, drawn at random.
// 200 has no name: a code no host knows.
constexpr std::uint8_t kRandomFailureStatuses[] = {
    kStatusNotErased,     kStatusNoResponse,       kStatusFlashError,        kStatusNvmWriteError,
    kStatusChipChecksumWrong, kStatusCommandTimeout, kStatusCommandError,   kStatusSerialNumberError,
    kStatusOptionWriteError, kStatusInterfaceError, 200};
constexpr std::size_t kLargestRandomSplit = 64;
// A duplicate follows its reply this much later, whatever the host sends meanwhile, as a
// real line's would: the host sees a reply that answers no command of its.
constexpr std::uint64_t kLateDuplicateMs = 30;
constexpr std::size_t kLongestJunk = 8;

// Rounds up to whole blocks: one byte more than a block gives 2. Zero bytes give 1, so a progress
// maximum is not 0 for an area of unknown size.
std::uint16_t BlockCount(std::size_t bytes) {
    return static_cast<std::uint16_t>(std::max<std::size_t>(1, (bytes + kDataBlockSize - 1) / kDataBlockSize));
}

}  // namespace

// The switch has no default, so a compiler can warn when a new kind lacks a name; a value outside
// the enum falls through to the question mark.
const char* RandomFaultName(RandomFault fault) {
    switch (fault) {
    case RandomFault::DroppedReply: return "dropped reply";
    case RandomFault::CorruptChecksum: return "corrupt checksum";
    case RandomFault::Garbage: return "garbage";
    case RandomFault::SplitReply: return "split reply";
    case RandomFault::FailureStatus: return "failure status";
    case RandomFault::Hangup: return "hang-up";
    case RandomFault::DelimiterJunk: return "delimiter junk";
    case RandomFault::LateDuplicate: return "late duplicate";
    case RandomFault::HangupMidFrame: return "hang-up mid-frame";
    case RandomFault::StatusForData: return "status for data";
    case RandomFault::LineError: return "line error";
    case RandomFault::WriteError: return "write error";
    }
    return "?";
}

BoxTally& BoxTally::operator+=(const BoxTally& other) {
    chipsPassed += other.chipsPassed;
    chipsFailed += other.chipsFailed;
    duplicatesSent += other.duplicatesSent;
    for (std::size_t i = 0; i < faults.size(); ++i) faults[i] += other.faults[i];
    return *this;
}

// Clears the protection as well but leaves the UID alone. The host's erase command does not check
// protection first, so it is the way to open a protected chip.
void SimulatedChip::erase() {
    flash.erase();
    nvm.erase();
    options.fill(SparseMemory::kErased);
    protection = 0;
}

// Six bytes come from the low 48 bits of the mixed seed, highest first: byte 0 is shifted down by
// 40, byte 5 by 0. Byte 6 is the low byte of the box number, so boxes that share a seed still
// differ. The bytes after it stay zero.
ChipUidBytes FirstChipUid(std::uint64_t seed, int box) {
    // SplitMix64: neighbouring seeds give unrelated bytes.
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    ChipUidBytes uid{};
    for (std::size_t i = 0; i < 6; ++i) uid[i] = static_cast<std::uint8_t>(z >> (8 * (5 - i)));
    uid[6] = static_cast<std::uint8_t>(box);
    return uid;
}

// Treats the last four bytes as one big-endian number and adds n: 00 00 00 FF plus 1 gives 00 00
// 01 00. An n of 0 returns the first UID unchanged, and a carry out of the four bytes is dropped,
// so the leading bytes stay as they were.
ChipUidBytes ChipUidOf(const ChipUidBytes& first, std::uint32_t n) {
    ChipUidBytes uid = first;
    std::uint32_t number = 0;
    for (std::size_t i = kUidSize - 4; i < kUidSize; ++i) number = number << 8 | uid[i];
    number += n;
    for (std::size_t i = kUidSize - 4; i < kUidSize; ++i)
        uid[i] = static_cast<std::uint8_t>(number >> (8 * (kUidSize - 1 - i)));
    return uid;
}

std::array<std::uint8_t, 8> MakeProgressFrame(std::uint8_t step, std::uint8_t status, std::uint16_t count,
                                              std::uint16_t maximum) {
    std::array<std::uint8_t, 8> frame{ProgressFrame::kMarker, step, status};
    WriteU16(&frame[ProgressFrame::kCount], count);
    WriteU16(&frame[ProgressFrame::kMaximum], maximum);
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < ProgressFrame::kSum; ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
    // Makes the summed bytes and this one add up to 0 modulo 256: a sum of 0x5B gives 0xA5. A sum
    // of 0 gives 0x100, which the cast turns into 0.
    frame[ProgressFrame::kSum] = static_cast<std::uint8_t>(0x100 - sum);
    return frame;
}

// The parameter has been moved from by the time the other members are set up, so the seed and the
// chip's state are read from config_, which must be initialised before random_.
SimulatedProgrammer::SimulatedProgrammer(ProgrammerConfig config)
    : config_(std::move(config)), random_(config_.seed), firmwareImage_(kFirmwareImageCapacity, 0) {
    chip_.uid = config_.uid;
    chip_.protection = config_.protection;
}

// Read as the host reads it during the search.
std::string SimulatedProgrammer::firmwareVersion() const { return tavrel::VersionToken(config_.identity); }

// ---- receive path ---------------------------------------------------------------------

void SimulatedProgrammer::receive(const std::uint8_t* bytes, std::size_t count) {
    if (hungUp_ || hangupQueued_ || count == 0) return;
    cutter_.append(bytes, count);
    std::vector<std::uint8_t> raw;
    // Once the hang-up is queued, the rest of the bytes fall on a dead line.
    while (!hangupQueued_ && cutter_.next(raw)) handleRawFrame(raw);
}

// The order of the steps matters. The frame is counted before the limits that depend on the count
// are tested, and the fault is drawn before the reply code asks for it. Stand-alone work is
// dropped before the answer, so that the reply does not wait for a chip that has been abandoned.
void SimulatedProgrammer::handleRawFrame(const std::vector<std::uint8_t>& raw) {
    std::array<std::uint8_t, kFrameBufferSize> frame;
    std::size_t n = 0;
    const std::uint8_t result = DecodeFrame(raw, frame, n);
    // A handshake is just the three signature bytes, which the decoder reports as a bad frame.
    // That result together with those bytes is what tells it from noise.
    const bool handshake = result == kDecodeBadFrame && n == 3 &&
                           std::equal(frame.begin(), frame.begin() + 3, std::begin(ReplyFrame::kSignature));
    // A short fragment is line noise, not a command anybody waits for.
    if (!handshake && result == kDecodeBadFrame && n > 0) return;
    if (!admitHostFrame()) return;
    drawRandomFault(handshake);
    // frame has no initial values, so with nothing decoded its first byte must not be read; 0
    // stands in for the code.
    leaveStandaloneUnlessRestart(handshake || n == 0 ? 0 : frame[0], result);
    if (takeFault(RandomFault::DroppedReply)) {
        // The reply is lost on the way; the box did the work all the same.
    } else if (handshake) {
        answerHandshake();
    } else {
        answerCommand(frame.data(), n, result);
    }
    const auto& faults = config_.faults;
    // Line errors are only counted here. They do not pass through the queue of timed pieces; the
    // port collects them with takeLineErrors.
    if (takeFault(RandomFault::LineError) || random_.chance(faults.lineError)) ++lineErrorsDue_;
    const bool randomHangup = takeFault(RandomFault::Hangup);
    // Compares for equality because the line drops right after the frame with this number: with
    // hangupAfter at 3, the third frame is still handled and then the hang-up is queued.
    if ((faults.hangupAfter && hostFrames_ == *faults.hangupAfter) || randomHangup) {
        // The empty byte list is the mark that takeDue reads as a hang-up. A command's reply is
        // due no later than busyUntil_ and was queued first, so it leaves before the line drops; a
        // late duplicate, due 30 ms after its reply, is lost.
        queue(Pending{std::max(now_, busyUntil_), {}, false});
        hangupQueued_ = true;
    }
    fault_.reset();
}

// The search is left alone: a box the host cannot find again takes no part any more.
void SimulatedProgrammer::drawRandomFault(bool handshake) {
    // One frame carries at most one drawn kind. It is cleared again when the frame is done, so it
    // cannot spill into the stand-alone reports that advance makes later.
    fault_.reset();
    if (handshake || !random_.chance(config_.faults.randomFaultRate)) return;
    // The line error is the last kind a frame can draw; a pty cannot carry it.
    const std::size_t kinds = config_.faults.lineErrorsReachHost ? kFrameFaultKinds : kFrameFaultKinds - 1;
    fault_ = static_cast<RandomFault>(random_.below(static_cast<std::uint32_t>(kinds)));
    // The draw itself is counted, whether or not the command gives the kind a place to act: a
    // status for data changes nothing on a command that returns no data.
    ++tally_.faults[static_cast<std::size_t>(*fault_)];
}

// Only compares; the drawn kind stays set until the host frame is done. Several places can ask for
// it, and garbage, for one, goes in front of both the progress frame and the reply of a command.
bool SimulatedProgrammer::takeFault(RandomFault fault) { return fault_ == fault; }

// Reading the count also resets it, so each line error is handed over once.
std::uint32_t SimulatedProgrammer::takeLineErrors() { return std::exchange(lineErrorsDue_, 0); }

bool SimulatedProgrammer::drawWriteError() {
    // The search is left alone, as for the other faults.
    if (hungUp_ || hostFrames_ == 0) return false;
    // A write that fails does not arrive as a frame, so drawRandomFault cannot choose this kind.
    // It is drawn here, per write, with an equal share of the random rate: the rate divided by the
    // number of kinds.
    const bool fails = random_.chance(config_.faults.writeError) ||
                       random_.chance(config_.faults.randomFaultRate / static_cast<double>(kRandomFaultKinds));
    if (fails) ++tally_.faults[static_cast<std::size_t>(RandomFault::WriteError)];
    return fails;
}

// Counts the frame and says whether the box answers it.
bool SimulatedProgrammer::admitHostFrame() {
    ++hostFrames_;
    const auto& faults = config_.faults;
    if (faults.hangupAfter && hostFrames_ > *faults.hangupAfter) {
        // Only a K of 0 gets here: the line drops at the first frame.
        queue(Pending{now_, {}, false});
        hangupQueued_ = true;
        return false;
    }
    // A silent box has still counted the frame, but it does none of the work, and the host's
    // traffic does not bring it out of stand-alone mode.
    if (faults.silent) return false;
    // With silentAfter at 3, frame 3 is still answered and frame 4 is the first one ignored.
    if (faults.silentAfter && hostFrames_ > *faults.silentAfter) return false;
    return true;
}

// Only a restart that decoded properly is let through. A damaged one counts as ordinary traffic
// and takes the box back on line.
void SimulatedProgrammer::leaveStandaloneUnlessRestart(std::uint8_t code, std::uint8_t decodeResult) {
    // The host talking to the box takes it back on line; the restart puts it off line.
    if (decodeResult == kDecodeOk && code == kCmdRestart) return;
    leaveStandalone();
}

void SimulatedProgrammer::answerHandshake() {
    // The zeros pad the payload up to where the identity text starts, so the text appended below
    // lands at kIdentityTextAt. The upgrade marker overwrites the first two of them.
    std::vector<std::uint8_t> payload(kIdentityTextAt - CommandFrame::kPayload, 0);
    if (config_.upgradeMarker) {
        payload[0] = 'J';
        payload[1] = 'Q';
    }
    payload.insert(payload.end(), config_.identity.begin(), config_.identity.end());
    payload.push_back(0);
    // Waits for work in hand but does not move busyUntil_, so a slow handshake holds up no command
    // that follows.
    sendReply(std::max(now_, busyUntil_) + config_.faults.handshakeMs, 0, 0, payload.data(), payload.size());
}

void SimulatedProgrammer::answerCommand(const std::uint8_t* frame, std::size_t n, std::uint8_t decodeResult) {
    // Commands queue up behind each other. With blockMs at 5, two commands received together at
    // time 0 are answered at 5 and 10.
    const std::uint64_t start = std::max(now_, busyUntil_);
    const std::uint64_t due = start + config_.faults.blockMs;
    busyUntil_ = due;
    // Kept apart from busyUntil_, which stand-alone chips also push forward. leaveStandalone needs
    // the host's own share to put the box's time back.
    hostWorkUntil_ = due;

    Outcome outcome;
    std::uint8_t code = 0;
    std::uint16_t parameter = 0;
    // The header is read only once the frame decoded and is long enough to have one. Until then
    // code and parameter stay 0, and the reply carries those zeros.
    if (decodeResult != kDecodeOk || n < CommandFrame::kOverhead) {
        outcome = failure(kStatusBadPacket);
    } else {
        code = frame[CommandFrame::kCode];
        parameter = ReadU16(frame + CommandFrame::kParameter);
        const std::uint16_t length = ReadU16(frame + CommandFrame::kPayloadLength);
        // The handlers judge how much payload they may read by length alone, so it must match the
        // decoded size exactly before any of them runs. A configured or drawn failure status takes
        // the place of execute, so such a command changes neither the chip nor the downloads.
        if (n != static_cast<std::size_t>(length) + CommandFrame::kOverhead)
            outcome = failure(kStatusBadPacket);
        else if (FrameCrc(frame, 0, static_cast<std::uint32_t>(n - 3)) != ReadU16(frame + n - 2))
            outcome = failure(kStatusBadChecksum);
        else if (config_.faults.chipStatus && IsChipCommand(code))
            outcome = failure(*config_.faults.chipStatus);
        else if (takeFault(RandomFault::FailureStatus))
            outcome = failure(kRandomFailureStatuses[random_.below(std::size(kRandomFailureStatuses))]);
        else
            outcome = execute(frame);
    }

    // A bare success status where the host waits for data.
    if (!outcome.data.empty() && (config_.faults.statusForData || takeFault(RandomFault::StatusForData))) {
        // execute has already run, so only the answer changes; whatever the command did stays
        // done.
        outcome.data.clear();
        outcome.status = kStatusAcknowledged;
    }
    // No reply goes out, yet busyUntil_ already covers the command, so the next one waits for it
    // just the same.
    if (outcome.unanswered) return;
    // Due when the work starts, while the reply is due when it ends. With blockMs at 0 both times
    // are equal, and the progress frame still leaves first because it is queued first.
    if (config_.progressDuringCommands && outcome.progressStep)
        sendProgress(start, *outcome.progressStep, 0, outcome.progressCount, outcome.progressMaximum, false);
    if (outcome.data.empty()) {
        const std::uint8_t status[2] = {outcome.status, 0};
        sendReply(due, code, parameter, status, sizeof status);
    } else {
        sendReply(due, code, parameter, outcome.data.data(), outcome.data.size());
    }
    // Off line from the moment the restart is answered.
    if (code == kCmdRestart && outcome.status == config_.successStatus) enterStandalone(due);
}

// ---- commands -------------------------------------------------------------------------

SimulatedProgrammer::Outcome SimulatedProgrammer::execute(const std::uint8_t* frame) {
    const std::uint16_t length = ReadU16(frame + CommandFrame::kPayloadLength);
    switch (frame[CommandFrame::kCode]) {
    case kCmdConfigDownload: return configDownload(frame, length);
    case kCmdMainDownload: return blockDownload(downloadedMain_, frame, length);
    case kCmdNvmDownload: {
        Outcome outcome = blockDownload(downloadedNvm_, frame, length);
        // Set only by an accepted block. runStandaloneChip uses it to decide whether a chip gets
        // an NVM step at all.
        if (outcome.status == config_.successStatus) nvmDownloaded_ = true;
        return outcome;
    }
    case kCmdChipOperation: return chipOperation(frame, length);
    case kCmdProgramBlock: return writeBlock(chip_.flash, kStepProgramMain, frame, length);
    case kCmdNvmWriteBlock: return writeBlock(chip_.nvm, kStepProgramNvm, frame, length);
    case kCmdReadMainBlock: return readBlock(chip_.flash, kStepVerifyMain, frame, length);
    case kCmdReadNvmBlock: return readBlock(chip_.nvm, kStepVerifyNvm, frame, length);
    case kCmdRestart:
        return std::equal(std::begin(kRestartTag), std::end(kRestartTag), frame + 1) ? success()
                                                                                      : failure(kStatusUnknownCommand);
    case kCmdFirmwareBlock: return firmwareBlock(frame, length);
    case kCmdFirmwareFinish: return firmwareFinish();
    default: return failure(kStatusUnknownCommand);
    }
}

// Everything is checked before any state changes: a payload that is too short, or whose two copies
// are both unreadable, leaves the earlier configuration, counters and images in place.
SimulatedProgrammer::Outcome SimulatedProgrammer::configDownload(const std::uint8_t* frame, std::uint16_t length) {
    if (length < 2 * kOfflineRecordSize) return failure(kStatusBadPacket);
    // Unscrambling works in place and the frame is read-only, so it is done on a copy.
    std::array<std::uint8_t, 2 * kOfflineRecordSize> payload;
    std::copy_n(frame + CommandFrame::kPayload, payload.size(), payload.begin());
    ScrambleConfigPayload(payload.data(), payload.size(), ReadU16(frame + CommandFrame::kParameter));
    // Two copies travel so that one damaged copy does not lose the configuration.
    std::optional<OfflineRecordView> record = OfflineRecordView::Read(payload.data());
    if (!record) record = OfflineRecordView::Read(payload.data() + kOfflineRecordSize);
    if (!record) return failure(kStatusBadChecksum);
    standaloneConfig_ = std::move(record);
    // The serial number and the pass and fail counts start over only here. A restart does not
    // touch them, so a second stand-alone session carries on where the first one stopped.
    serialNumber_ = standaloneConfig_->snValue;
    standalonePassed_ = 0;
    standaloneFailed_ = 0;
    // A configuration opens a new download; the image blocks follow it.
    downloadedMain_.erase();
    downloadedNvm_.erase();
    nvmDownloaded_ = false;
    return success();
}

SimulatedProgrammer::Outcome SimulatedProgrammer::blockDownload(SparseMemory& target, const std::uint8_t* frame,
                                                                std::uint16_t length) {
    if (length < kDataBlockSize) return failure(kStatusBadPacket);
    // The parameter counts steps of 1024 bytes, not blocks: parameter 4 means offset 4096.
    const std::size_t offset = static_cast<std::size_t>(ReadU16(frame + CommandFrame::kParameter)) * 1024;
    if (!target.write(offset, frame + CommandFrame::kPayload, kDataBlockSize)) return failure(kStatusOutOfRange);
    return success();
}

SimulatedProgrammer::Outcome SimulatedProgrammer::chipOperation(const std::uint8_t* frame, std::uint16_t length) {
    if (length < kSettingsBlockSize) return failure(kStatusBadPacket);
    const SettingsView settings = SettingsView::Read(frame + kSettingsAt);
    Outcome outcome;
    switch (ReadU16(frame + CommandFrame::kParameter)) {
    case kOpBlankCheck:
        // A second blank check on the same chip is taken to mean that the host has begun another
        // run, so a new chip goes in first. The flag is set again right after, which makes the
        // third check bring another chip.
        if (config_.newChipAfterAuto && chipBlankChecked_) insertNewChip();
        chipBlankChecked_ = true;
        // The protection value is itself the failure status to send; 0 means the chip is open.
        if (chip_.protection != 0) outcome = failure(chip_.protection);
        else outcome = chip_.blank() ? success() : failure(kStatusNotBlank);
        outcome.progressStep = kStepBlankCheck;
        return outcome;
    case kOpErase:
        chip_.erase();
        outcome = success();
        outcome.progressStep = kStepErase;
        return outcome;
    case kOpReadOption: {
        const std::size_t count = std::max<std::size_t>(128, settings.optionLength);
        outcome.data.assign(chip_.options.begin(), chip_.options.begin() + static_cast<std::ptrdiff_t>(count));
        return outcome;
    }
    case kOpWriteOption:
        // The option bytes follow the settings block, so the payload must hold both before 128
        // bytes are copied.
        if (length < kSettingsBlockSize + 128) return failure(kStatusBadPacket);
        if (chip_.protection != 0) return failure(chip_.protection);
        std::copy_n(frame + kBlockDataAt, 128, chip_.options.begin());
        outcome = success();
        outcome.progressStep = kStepOptionBytes;
        return outcome;
    case kOpReadChipId: return chipIdRead();
    case kOpReadMemory:
        if (chip_.protection != 0) return failure(chip_.protection);
        return readMemory(settings, frame);
    default: return failure(kStatusUnknownCommand);
    }
}

SimulatedProgrammer::Outcome SimulatedProgrammer::chipIdRead() {
    const FaultModes& faults = config_.faults;
    // A configured status wins over silence and over a changed length.
    if (faults.uidStatus) return failure(*faults.uidStatus);
    Outcome outcome;
    outcome.unanswered = faults.uidSilent;
    // A configured size may cut the UID short or run past it: kUidSize plus 2 gives the whole UID
    // and two filler bytes. A size of 0 leaves the data empty, and answerCommand then sends a bare
    // status.
    const std::size_t bytes = faults.uidBytes.value_or(kUidSize);
    outcome.data.assign(chip_.uid.begin(), chip_.uid.begin() + static_cast<std::ptrdiff_t>(std::min(kUidSize, bytes)));
    outcome.data.resize(bytes, SparseMemory::kErased);  // past the UID, filler
    return outcome;
}

// A new chip, blank and unprotected, with the next UID.
void SimulatedProgrammer::insertNewChip() {
    chip_ = SimulatedChip{};
    // The counter goes up before it is used, because the chip present from the start already holds
    // config_.uid. Host runs and stand-alone runs share the counter, so their chips do not repeat
    // each other's UIDs.
    chip_.uid = ChipUidOf(config_.uid, ++chipsInserted_);
    chipBlankChecked_ = false;
}

SimulatedProgrammer::Outcome SimulatedProgrammer::writeBlock(SparseMemory& target, std::uint8_t step,
                                                             const std::uint8_t* frame, std::uint16_t length) {
    if (length < kSettingsBlockSize + kDataBlockSize) return failure(kStatusBadPacket);
    if (chip_.protection != 0) return failure(chip_.protection);
    const SettingsView settings = SettingsView::Read(frame + kSettingsAt);
    const std::uint16_t index = ReadU16(frame + CommandFrame::kParameter);
    const std::size_t offset = static_cast<std::size_t>(index) * 1024;
    // The address of the target tells the two memories apart. Only main flash is held to the size
    // in the settings, and only by where the block starts: with 6144 bytes, offset 4096 is
    // accepted and 8192 refused. A size of 0 leaves the limit to the memory itself.
    const bool mainFlash = &target == &chip_.flash;
    // Blocks past the chip's own flash size are refused as a real part refuses them.
    if (mainFlash && settings.flashBytes != 0 && offset >= settings.flashBytes) return failure(kStatusOutOfRange);
    if (!target.write(offset, frame + kBlockDataAt, kDataBlockSize)) return failure(kStatusOutOfRange);
    Outcome outcome = success();
    outcome.progressStep = step;
    // Turns steps of 1024 bytes into block numbers for the progress display: index 8 is reported
    // as block 2.
    outcome.progressCount = static_cast<std::uint16_t>(index / 4);
    outcome.progressMaximum = mainFlash ? BlockCount(settings.flashBytes) : BlockCount(settings.nvmSize);
    return outcome;
}

SimulatedProgrammer::Outcome SimulatedProgrammer::readBlock(const SparseMemory& source, std::uint8_t step,
                                                            const std::uint8_t* frame, std::uint16_t length) {
    if (length < kSettingsBlockSize) return failure(kStatusBadPacket);
    if (chip_.protection != 0) return failure(chip_.protection);
    const SettingsView settings = SettingsView::Read(frame + kSettingsAt);
    const std::size_t offset = static_cast<std::size_t>(ReadU16(frame + CommandFrame::kParameter)) * 1024;
    // Refuses the same offsets as writeBlock. Without this, a read past the chip's stated size
    // could succeed on the larger memory behind it.
    if (&source == &chip_.flash && settings.flashBytes != 0 && offset >= settings.flashBytes)
        return failure(kStatusOutOfRange);
    Outcome outcome;
    outcome.data.resize(kDataBlockSize);
    if (!source.read(offset, outcome.data.data(), kDataBlockSize)) return failure(kStatusOutOfRange);
    outcome.progressStep = step;
    return outcome;
}

SimulatedProgrammer::Outcome SimulatedProgrammer::readMemory(const SettingsView& settings, const std::uint8_t* frame) {
    const std::uint32_t address = ReadU32(frame + kReadAddressAt);
    const std::uint16_t requested = ReadU16(frame + kReadLengthAt);
    // The limit is tested on the length the host asked for, before short requests are raised to
    // 16.
    if (requested > kMaxMemoryRead) return failure(kStatusOutOfRange);
    // Short reads still fill a row: a reply of two bytes or fewer would read as a status.
    const std::size_t count = std::max<std::size_t>(requested, kMinMemoryRead);
    // A size of 0 in the settings means that none was given; the full flash capacity, or a single
    // NVM block, stands in for it.
    const std::uint64_t flashBytes = settings.flashBytes != 0 ? settings.flashBytes : kMainFlashCapacity;
    const std::uint64_t nvmBytes = settings.nvmSize != 0 ? settings.nvmSize : kDataBlockSize;

    const SparseMemory* area = nullptr;
    std::uint64_t offset = 0;
    std::uint64_t areaEnd = 0;
    // The lower bound is tested first, so the subtraction cannot wrap around for an address below
    // the area. Comparing the distance with the size also avoids adding start and size, which
    // could overflow. Flash is tried before NVM.
    if (address >= settings.flashStart && address - settings.flashStart < flashBytes) {
        area = &chip_.flash;
        offset = address - settings.flashStart;
        areaEnd = flashBytes;
    } else if (address >= settings.nvmStart && address - settings.nvmStart < nvmBytes) {
        area = &chip_.nvm;
        offset = address - settings.nvmStart;
        areaEnd = nvmBytes;
    } else {
        return failure(kStatusOutOfRange);
    }
    Outcome outcome;
    outcome.data.assign(count, SparseMemory::kErased);  // past the area's end reads as erased
    // Only the part inside the area is copied over the filler. A read of 32 bytes that starts 16
    // before the end copies 16 and leaves the other 16 erased.
    const std::size_t inside = static_cast<std::size_t>(std::min<std::uint64_t>(count, areaEnd - offset));
    area->read(static_cast<std::size_t>(offset), outcome.data.data(), inside);
    return outcome;
}

SimulatedProgrammer::Outcome SimulatedProgrammer::firmwareBlock(const std::uint8_t* frame, std::uint16_t length) {
    if (length != kFirmwareBlockPayload) return failure(kStatusBadPacket);
    // The block number sits in the upper six bits of this byte: 8 means block 2.
    const std::size_t block = frame[1] / 4u;
    const std::uint8_t low = frame[2];
    const std::uint8_t high = frame[3];
    const std::uint8_t* data = frame + CommandFrame::kPayload;
    const std::uint8_t* mask = data + kFirmwareBlockBytes;
    // The modulo brings block numbers past the image's capacity round to its start.
    const std::size_t offset = (block * kFirmwareBlockBytes) % kFirmwareImageCapacity;
    // Of every four bytes three carry data; the fourth is stored as 0 whatever arrived. Each data
    // byte is XORed with its mask byte and a key byte, high for the middle one and low for the
    // outer two: 0x12 with mask 0x10 and key 0x01 gives 0x03.
    for (std::size_t group = 0; group < kFirmwareBlockBytes / 4; ++group) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t at = group * 4 + k;
            firmwareImage_[offset + at] = static_cast<std::uint8_t>(data[at] ^ mask[at] ^ (k == 1 ? high : low));
        }
        firmwareImage_[offset + group * 4 + 3] = 0;
    }
    ++firmwareBlocks_;
    return success();
}

SimulatedProgrammer::Outcome SimulatedProgrammer::firmwareFinish() {
    // A finish with no blocks before it succeeds but changes nothing, so a repeated finish is not
    // counted as another upgrade.
    if (firmwareBlocks_ == 0) return success();
    // The new firmware brings its own identity; it no longer asks for an upgrade.
    const std::string identity = FindFirmwareIdentity(firmwareImage_);
    // An image in which no identity is found leaves the old one in place, though the upgrade still
    // counts as complete.
    if (!identity.empty()) config_.identity = identity;
    config_.upgradeMarker = false;
    firmwareBlocks_ = 0;
    ++completedUpgrades_;
    return success();
}

// ---- stand-alone mode -----------------------------------------------------------------

void SimulatedProgrammer::enterStandalone(std::uint64_t from) {
    // A box that has passed its count stays idle until the next download: one more chip
    // would take a number past the range it was given.
    if (standaloneConfig_ && standaloneConfig_->countLimitOn && standalonePassed_ >= standaloneConfig_->countLimit)
        return;
    standalone_ = true;
    chipsThisSession_ = 0;
    // The first chip goes in one interval after the restart is answered, and at least 1 ms later
    // even when the interval is 0.
    nextInsertion_ = from + std::max<std::uint32_t>(1, config_.standaloneIntervalMs);
}

void SimulatedProgrammer::leaveStandalone() {
    if (!standalone_) return;
    standalone_ = false;
    // A chip still in the works is abandoned, and its remaining reports with it, once
    // the host has taken over.
    std::erase_if(outgoing_, [this](const Pending& p) { return p.standalone && p.due > now_; });
    // Gives back the time booked for the abandoned chip but keeps the host's own: with a chip
    // booked until 500, host work until 100 and the clock at 200, the box is free at 200.
    busyUntil_ = std::max(now_, hostWorkUntil_);
}

void SimulatedProgrammer::advance(std::uint64_t milliseconds) {
    now_ += milliseconds;
    // One long step may pass several insertions. Each runs at its own planned time, not at the new
    // clock time, so its reports carry the times they would have had in small steps.
    while (standalone_ && nextInsertion_ <= now_) {
        const std::uint64_t insertedAt = nextInsertion_;
        const std::uint64_t finished = runStandaloneChip(insertedAt);
        // The next chip waits for the interval or for the box, whichever is later. Inserted at 100
        // with an interval of 50, a chip finished at 130 is followed at 150, one finished at 180
        // at 181. The time moves on by at least 1 ms, which lets the loop end.
        nextInsertion_ = std::max(insertedAt + std::max<std::uint32_t>(1, config_.standaloneIntervalMs), finished + 1);
    }
}

// Programs one freshly inserted chip from the downloads and reports each step; returns
// when the last report goes out.
std::uint64_t SimulatedProgrammer::runStandaloneChip(std::uint64_t insertedAt) {
    // t runs ahead of the clock: the whole chip is worked through now and its reports are queued
    // for later times. The serial number and the counts have therefore moved on already, even if
    // the host takes over before the reports are out.
    std::uint64_t t = std::max(insertedAt, busyUntil_);
    const std::uint32_t stepMs = config_.faults.blockMs;
    // Sends at t and then moves t on by one step. Starting at 100 with a blockMs of 10, the first
    // report is due at 100 and the second at 110.
    auto report = [&](std::uint8_t step, std::uint8_t status, std::uint16_t count, std::uint16_t maximum) {
        sendProgress(t, step, status, count, maximum, true);
        t += stepMs;
    };
    std::optional<std::uint32_t> numberWritten;
    auto finish = [&](std::uint8_t status) {
        if (config_.logStandaloneChips) standaloneChipLog_.push_back({status, numberWritten});
        report(kStepCompleted, status, 0, 0);
        (status == kStatusChipPassed ? standalonePassed_ : standaloneFailed_) += 1;
        busyUntil_ = t;
        // The limit from the download counts passed chips only, so a failed chip is made up for by
        // another. The operator's number below counts passes and failures alike, and 0 there means
        // no limit.
        if (standaloneConfig_ && standaloneConfig_->countLimitOn && standalonePassed_ >= standaloneConfig_->countLimit)
            standalone_ = false;
        // The operator put in as many chips as asked for, and no more.
        if (config_.standaloneChips != 0 && ++chipsThisSession_ >= config_.standaloneChips) standalone_ = false;
        return t;
    };

    insertNewChip();

    report(kStepInitInterface, 0, 0, 100);
    // A box restarted without a download still takes chips, but each one fails right after the
    // interface step.
    if (!standaloneConfig_) return finish(kStatusCommandError);
    const OfflineRecordView& record = *standaloneConfig_;
    report(kStepBlankCheck, 0, 0, 100);

    const std::size_t flashBytes = std::min<std::size_t>(
        record.settings.flashBytes != 0 ? record.settings.flashBytes : kMainFlashCapacity, kMainFlashCapacity);
    const std::uint16_t blocks = BlockCount(flashBytes);
    // The failure comes before anything is written, so a failed chip stays blank and uses up no
    // serial number. A configured chip status takes precedence over the stand-alone one.
    if (config_.faults.chipStatus || random_.chance(config_.standaloneFailRate)) {
        report(kStepProgramMain, 0, 0, blocks);
        return finish(config_.faults.chipStatus.value_or(config_.standaloneFailureStatus));
    }

    std::vector<std::uint8_t> block(kDataBlockSize);
    for (std::uint16_t i = 0; i < blocks; ++i) {
        report(kStepProgramMain, 0, i, blocks);
        const std::size_t offset = static_cast<std::size_t>(i) * kDataBlockSize;
        // The last block may be a part: flash of two and a half blocks takes three rounds, and the
        // third copies only half a block.
        const std::size_t count = std::min(kDataBlockSize, flashBytes - offset);
        downloadedMain_.read(offset, block.data(), count);
        chip_.flash.write(offset, block.data(), count);
    }
    // Must come after the image, which would otherwise overwrite the number. The size is held to 1
    // to 4 bytes to fit the buffers below.
    if (record.snEnabled) {
        const std::size_t size = std::clamp<std::size_t>(record.snSize, 1, 4);
        std::uint8_t number[4];
        for (std::size_t i = 0; i < size; ++i) {
            // Byte i goes to a rising address, so the byte order decides the shift. The number
            // 0x1234 in two bytes is stored as 12 34 when big-endian and as 34 12 otherwise.
            const std::size_t shift = 8 * (record.snBigEndian() ? size - 1 - i : i);
            number[i] = static_cast<std::uint8_t>(serialNumber_ >> shift);
        }
        chip_.flash.write(record.snAddress - record.settings.flashStart, number, size);
        serialNumber_ += record.snIncrement;
        // Read back from the chip, as a reader of the chip would find it.
        std::uint8_t held[4];
        chip_.flash.read(record.snAddress - record.settings.flashStart, held, size);
        // Rebuilt from the stored bytes, so the log shows a number cut to its field: 0x12345 in
        // two bytes is logged as 0x2345.
        numberWritten = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t shift = 8 * (record.snBigEndian() ? size - 1 - i : i);
            *numberWritten |= std::uint32_t{held[i]} << shift;
        }
    }
    // Without an NVM download the chip's NVM stays erased and no NVM step is reported. With one,
    // the first block is programmed.
    if (nvmDownloaded_) {
        report(kStepProgramNvm, 0, 0, 1);
        downloadedNvm_.read(0, block.data(), kDataBlockSize);
        chip_.nvm.write(0, block.data(), kDataBlockSize);
    }
    // The verify steps are reports that take time; nothing is compared, so a chip that gets this
    // far passes.
    report(kStepVerifyMain, 0, 0, 100);
    if (nvmDownloaded_) report(kStepVerifyNvm, 0, 0, 100);
    return finish(kStatusChipPassed);
}

// ---- output ---------------------------------------------------------------------------

void SimulatedProgrammer::sendReply(std::uint64_t due, std::uint8_t code, std::uint16_t parameter,
                                    const std::uint8_t* payload, std::size_t length) {
    std::vector<std::uint8_t> frame(ReplyFrame::kPayload + length + 2);
    std::copy(std::begin(ReplyFrame::kSignature), std::end(ReplyFrame::kSignature), frame.begin());
    // Bytes 3-5 mean nothing to the host; they name the command answered, for log readers.
    frame[3] = code;
    WriteU16(&frame[4], parameter);
    WriteU16(&frame[ReplyFrame::kPayloadLength], static_cast<std::uint16_t>(length));
    std::copy_n(payload, length, frame.begin() + ReplyFrame::kPayload);
    const std::size_t n = frame.size();
    // Covers the same span as the check on host frames in answerCommand; the two must change
    // together.
    std::uint16_t crc = FrameCrc(frame.data(), 0, static_cast<std::uint32_t>(n - 3));
    // XOR with a value other than zero always alters the checksum, so the frame keeps its form and
    // fails only the check. The chance is asked first; swapping the two sides could shift the
    // later draws of a seeded run.
    if (random_.chance(config_.faults.corruptChecksum) || takeFault(RandomFault::CorruptChecksum)) crc ^= 0x5A5A;
    WriteU16(&frame[n - 2], crc);
    sendFrame(due, frame.data(), n, false);
    // The copy repeats the same frame bytes, a spoiled checksum included.
    if (config_.faults.lateDuplicate || takeFault(RandomFault::LateDuplicate))
        sendFrame(due + kLateDuplicateMs, frame.data(), n, false, std::nullopt, true);
}

void SimulatedProgrammer::sendProgress(std::uint64_t due, std::uint8_t step, std::uint8_t status,
                                       std::uint16_t count, std::uint16_t maximum, bool standalone) {
    const auto frame = MakeProgressFrame(step, status, count, maximum);
    // Has three states: empty for an ordinary step, true for a passed chip and false for a failed
    // one. takeDue counts the chip from it.
    std::optional<bool> completion;
    if (step == kStepCompleted) completion = status == kStatusChipPassed;
    sendFrame(due, frame.data(), frame.size(), standalone, completion);
}

std::vector<std::uint8_t> SimulatedProgrammer::junk(bool withDelimiter) {
    std::vector<std::uint8_t> bytes(1 + random_.below(kLongestJunk));
    for (std::uint8_t& b : bytes) {
        b = random_.nextByte();
        // Random bytes that happen to be the delimiter are replaced, so the caller's choice alone
        // decides whether the junk holds one.
        if (b == LinkFrame::kDelimiter) b = 0x5A;
    }
    if (withDelimiter) bytes[random_.below(static_cast<std::uint32_t>(bytes.size()))] = LinkFrame::kDelimiter;
    return bytes;
}

bool SimulatedProgrammer::cutsThisReply() {
    const auto& after = config_.faults.hangupMidFrameAfter;
    // With hangupMidFrameAfter at 3, the replies to the first three host frames stay whole and the
    // next one is cut.
    return takeFault(RandomFault::HangupMidFrame) || (after && hostFrames_ > *after);
}

void SimulatedProgrammer::sendFrame(std::uint64_t due, const std::uint8_t* frame, std::size_t n, bool standalone,
                                    std::optional<bool> completion, bool duplicate) {
    // Also keeps a silent box from sending stand-alone reports, and lets nothing be queued behind
    // a hang-up.
    if (config_.faults.silent || hangupQueued_) return;
    std::vector<std::uint8_t> wire;
    if (config_.faults.garbage || takeFault(RandomFault::Garbage)) wire = junk(false);
    // A false opener in the junk, before the frame or after it (before the next one): it
    // pairs with the frame's opener, or with the next frame's.
    const bool delimiterJunk = config_.faults.delimiterJunk || takeFault(RandomFault::DelimiterJunk);
    const bool junkAfter = delimiterJunk && random_.below(2) == 1;
    // Assigns rather than appends, so this junk replaces any garbage chosen above.
    if (delimiterJunk && !junkAfter) wire = junk(true);
    const std::size_t at = wire.size();
    // Makes room for the worst case, in which escaping lengthens the frame most, and then trims to
    // the length that EscapeFrame returns.
    wire.resize(at + LinkFrame::MaxWireLength(n));
    wire.resize(at + EscapeFrame(frame, n, wire.data() + at));
    if (junkAfter) {
        const auto after = junk(true);
        wire.insert(wire.end(), after.begin(), after.end());
    }
    if (!standalone && cutsThisReply()) {
        // The line drops inside the frame: its closing delimiter never goes out.
        const auto closing = std::find(wire.rbegin(), wire.rend(), LinkFrame::kDelimiter);
        const auto closeAt = static_cast<std::size_t>(wire.rend() - closing) - 1;
        // Keeps at least one byte and stops short of the delimiter found above: with it at index
        // 11, between 1 and 11 bytes go out.
        wire.resize(1 + random_.below(static_cast<std::uint32_t>(std::max<std::size_t>(closeAt, 1))));
        queue(Pending{due, std::move(wire), false});
        // Same due time as the cut piece and queued after it, so the host gets the fragment first
        // and then the hang-up.
        queue(Pending{due, {}, false});
        hangupQueued_ = true;
        return;
    }

    std::size_t chunk = config_.faults.splitChunk;
    if (takeFault(RandomFault::SplitReply)) chunk = 1 + random_.below(kLargestRandomSplit);
    // A chunk of 0 means no splitting, and a frame that fits in one chunk goes out whole.
    if (chunk == 0 || wire.size() <= chunk) {
        queue(Pending{due, std::move(wire), standalone, completion, duplicate, true});
        return;
    }
    // Ten bytes with a chunk of 4 become pieces of 4, 4 and 2. They share one due time, so the
    // queue's order keeps them in sequence.
    for (std::size_t from = 0; from < wire.size(); from += chunk) {
        const auto first = wire.begin() + static_cast<std::ptrdiff_t>(from);
        const auto last = wire.begin() + static_cast<std::ptrdiff_t>(std::min(wire.size(), from + chunk));
        // Only the last piece carries the completion and the last-piece mark, so a split report
        // counts its chip once and a split duplicate is tallied once.
        const bool lastPiece = from + chunk >= wire.size();
        queue(Pending{due, std::vector<std::uint8_t>(first, last), standalone,
                      lastPiece ? completion : std::nullopt, duplicate, lastPiece});
    }
}

void SimulatedProgrammer::queue(Pending item) {
    // Stable by due time: frames due together leave in the order they were made.
    auto at = std::find_if(outgoing_.begin(), outgoing_.end(), [&](const Pending& p) { return p.due > item.due; });
    outgoing_.insert(at, std::move(item));
}

std::vector<std::vector<std::uint8_t>> SimulatedProgrammer::takeDue() {
    std::vector<std::vector<std::uint8_t>> due;
    while (!hungUp_ && !outgoing_.empty() && outgoing_.front().due <= now_) {
        Pending item = std::move(outgoing_.front());
        outgoing_.pop_front();
        if (item.bytes.empty()) {
            // Whatever was due later is dropped with the line, and stand-alone mode ends so that
            // advance runs no more chips. Pieces already collected in this call are still
            // returned, which lets the port deliver them before it reports the hang-up.
            hungUp_ = true;
            outgoing_.clear();
            standalone_ = false;
        } else {
            // A chip counts as reported once its completion leaves the box, not when it is
            // planned: the host may take the box back on line before that.
            if (item.completion) ++(*item.completion ? tally_.chipsPassed : tally_.chipsFailed);
            if (item.duplicate && item.lastPiece) ++tally_.duplicatesSent;
            due.push_back(std::move(item.bytes));
        }
    }
    return due;
}

// Tells a caller how long it can sleep. The queue is sorted, so its front is the earliest piece:
// at time 100, with a reply due at 130 and a chip at 120, the answer is 20. Something overdue
// gives 0, and no value means that neither a queued piece nor a chip is ahead.
std::optional<std::uint64_t> SimulatedProgrammer::msUntilNextEvent() const {
    if (hungUp_) return std::nullopt;
    std::optional<std::uint64_t> next;
    if (!outgoing_.empty()) next = outgoing_.front().due;
    if (standalone_) next = next ? std::min(*next, nextInsertion_) : nextInsertion_;
    if (!next) return std::nullopt;
    return *next > now_ ? *next - now_ : 0;
}

}  // namespace tavrel::sim
