#include "engine/operations.h"

#include "chips/family_profile.h"
#include "images/memory_images.h"
#include "engine/chip_serial_numbers.h"
#include "engine/command_sending.h"
#include "engine/reply_discipline.h"
#include "engine/standalone_numbering.h"
#include "codec/command_frames.h"
#include "codec/protocol_codes.h"
#include "engine/status_report.h"
#include "engine/verification.h"
#include "engine/station.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

constexpr int kConfigTimeout = 500;
constexpr int kEraseTimeout = 2000;
constexpr int kStepTimeout = 500;
constexpr int kUidReadTimeout = 500;  // as the chip ID read's own
constexpr int kNvmBlocks = 4;  // one 4096-byte block, in 1024-byte units
constexpr std::size_t kReadBlockBytes = 4096;

bool Success(std::uint8_t status) { return StatusIsSuccess(status); }

ProgrammerChannel& Channel(Station& station, int ch) { return station.channels[ch]; }

// Whether an automatic sequence asked to stop ends here instead of going on to its next
// command; its chip then ends NG with the reason given, abandoned: half a sequence is no
// verdict on the chip, as for a step the run's grace cut off.
bool SequenceStopped(Station& station, int ch) {
    ProgrammerChannel& channel = Channel(station, ch);
    if (station.state.stopSequencesWith.empty() || !channel.chainedStep || !channel.busy) return false;
    channel.lastStatus.reset();
    AddChannelMessage(station, ch, station.state.stopSequencesWith);
    EndChannelOperation(station, ch, StepEnd::Abandoned);
    return true;
}

// Starts a step, unless it would continue a sequence that was asked to stop. A step
// without a message leaves the channel's last one standing.
[[nodiscard]] bool Begin(Station& station, int ch, std::uint8_t state, const std::string& message, int timeout, int maximum) {
    if (SequenceStopped(station, ch)) return false;
    Channel(station, ch).state = state;
    if (!message.empty()) AddChannelMessage(station, ch, message);
    BeginChannelOperation(station, ch, timeout, maximum);
    return true;
}

// One block done: the next block index, or false when the sequence has reached its end.
bool AdvanceBlock(Station& station, int ch) {
    ProgrammerChannel& channel = Channel(station, ch);
    channel.blockIndex = static_cast<std::uint16_t>(channel.blockIndex + 4);
    channel.bar.setProgress(channel.blockIndex + 1);
    return channel.blockIndex < channel.blockEnd;
}

void Pass(Station& station, int ch) { EndChannelOperation(station, ch, false); }

// While a comparison box was open the step may have ended (its line failed); it has had
// its verdict then.
bool StillRunning(Station& station, int ch) { return Channel(station, ch).busy; }

// The automatic sequence's chip has passed its last step: with the UID read on, its
// verdict waits for its UID. The step's own line stays the chip's text.
void StartChipUidRead(Station& station, int ch) {
    if (!Begin(station, ch, kStateReadChipId, {}, kUidReadTimeout, station.chip.FlashKB)) return;
    SendChipOperation(station, ch, kOpReadChipId);
}

void PassLastStep(Station& station, int ch) {
    const ProgrammerChannel& channel = Channel(station, ch);
    if (channel.chainedStep && channel.readsChipUid) return StartChipUidRead(station, ch);
    Pass(station, ch);
}

void FinishDownload(Station& station, int ch) {
    FollowRangeFromDownload(Channel(station, ch));
    EndChannelOperation(station, ch, StepEnd::Passed, "数据下载成功！");
    SendRestart(station, ch);
}

// A chip the host wrote its number into spent that number already; otherwise the host's
// number follows the chip as before.
void PassWithSerialNumber(Station& station, int ch) {
    if (!Channel(station, ch).serialNumberWritten) station.reports().serialNumberUsed();
    PassLastStep(station, ch);
}

void AfterVerify(Station& station, int ch) {
    if (Channel(station, ch).chainedStep && station.settings.optionWrite == 1) StartOptionWrite(station, ch);
    else PassWithSerialNumber(station, ch);
}

// ---- verdicts, each given once the line has stayed quiet after the step's last reply ----

void BlankPassed(Station& station, int ch) {
    AddChannelMessage(station, ch, "芯片为空！");
    Pass(station, ch);
}

void ErasePassed(Station& station, int ch) {
    AddChannelMessage(station, ch, "擦除芯片操作成功！");
    Pass(station, ch);
}

void ProgramPassed(Station& station, int ch) {
    AddChannelMessage(station, ch, "编程操作成功！");
    Pass(station, ch);
}

void MainVerifyPassed(Station& station, int ch) {
    AddChannelMessage(station, ch, "Main Flash数据校验成功！");
    if (station.settings.nvmWrite) StartNvmVerify(station, ch);
    else AfterVerify(station, ch);
}

void NvmVerifyPassed(Station& station, int ch) {
    AddChannelMessage(station, ch, "EEP/NVM数据校验成功！");
    AfterVerify(station, ch);
}

void OptionWritePassed(Station& station, int ch) {
    AddChannelMessage(station, ch, "写Option/NVM Data操作成功！");
    if (Channel(station, ch).chainedStep && !Channel(station, ch).serialNumberWritten) station.reports().serialNumberUsed();
    PassLastStep(station, ch);
}

void ReadMainPassed(Station& station, int ch) {
    TakeOverReadBack(station);
    // The image and its name are the read-back's before the read's own row is written.
    station.reports().mainFlashTakenOver(ch);
    EndChannelOperation(station, ch, StepEnd::Passed, "Main Flash读取成功！");
    station.reports().mainFlashReadShown(ch);
}

// The UID read has had its verdict: the chip's outcome carries it.
void KeepChipUid(Station& station, int ch) {
    ProgrammerChannel& channel = Channel(station, ch);
    channel.chipUid = channel.uidReceived;
}

void ChipIdPassed(Station& station, int ch) {
    KeepChipUid(station, ch);
    Pass(station, ch);
}

void SequenceChipUidPassed(Station& station, int ch) {
    KeepChipUid(station, ch);
    AddChannelNote(station, ch, ChipUidLine(*Channel(station, ch).chipUid));
    Pass(station, ch);
}

void WhenQuiet(Station& station, int ch, VerdictStep verdict) { GiveVerdictWhenQuiet(station, ch, verdict); }

// ---- reply handlers, by state --------------------------------------------------------

void ConfigDownloaded(Station& station, int ch, std::uint8_t status) {
    if (!Success(status)) return ReportStatus(station, ch, status);
    StartMainDownload(station, ch);
}

void MainBlockDownloaded(Station& station, int ch, std::uint8_t status) {
    if (!Success(status)) return ReportStatus(station, ch, status);
    if (AdvanceBlock(station, ch)) return SendBlockCommand(station, ch, kCmdMainDownload, Channel(station, ch).blockIndex);
    if (station.settings.nvmWrite) StartNvmDownload(station, ch);
    else WhenQuiet(station, ch, FinishDownload);
}

void NvmBlockDownloaded(Station& station, int ch, std::uint8_t status) {
    if (!Success(status)) return ReportStatus(station, ch, status);
    if (AdvanceBlock(station, ch)) return SendBlockCommand(station, ch, kCmdNvmDownload, Channel(station, ch).blockIndex);
    WhenQuiet(station, ch, FinishDownload);
}

void BlankChecked(Station& station, int ch, std::uint8_t status) {
    const bool chained = Channel(station, ch).chainedStep;
    if (Success(status)) {
        if (!chained) return WhenQuiet(station, ch, BlankPassed);
        AddChannelMessage(station, ch, "芯片为空！");
        StartProgram(station, ch, "开始芯片编程...");
    } else if (status == kStatusNotBlank) {
        AddChannelMessage(station, ch, "芯片不为空！");
        if (chained) StartErase(station, ch, "芯片擦除...");
        else EndChannelOperation(station, ch, true);
    } else if (StatusIsProtection(status) && chained) {
        StartErase(station, ch, "芯片已保护，擦除芯片...");
    } else {
        ReportStatus(station, ch, status);
    }
}

void Erased(Station& station, int ch, std::uint8_t status) {
    if (!Success(status)) return ReportStatus(station, ch, status);
    if (!Channel(station, ch).chainedStep) return WhenQuiet(station, ch, ErasePassed);
    AddChannelMessage(station, ch, "擦除芯片操作成功！");
    StartProgram(station, ch, "开始芯片编程...");
}

void ProgramBlockWritten(Station& station, int ch, std::uint8_t status) {
    if (!Success(status)) return ReportStatus(station, ch, status);
    if (AdvanceBlock(station, ch)) return SendBlockCommand(station, ch, kCmdProgramBlock, Channel(station, ch).blockIndex);
    if (station.settings.nvmWrite) {
        StartNvmWrite(station, ch);
    } else if (Channel(station, ch).chainedStep) {
        StartVerify(station, ch);
    } else {
        WhenQuiet(station, ch, ProgramPassed);
    }
}

void NvmBlockWritten(Station& station, int ch, std::uint8_t status) {
    if (!Success(status)) return ReportStatus(station, ch, status);
    if (AdvanceBlock(station, ch)) return SendBlockCommand(station, ch, kCmdNvmWriteBlock, Channel(station, ch).blockIndex);
    if (Channel(station, ch).chainedStep) StartVerify(station, ch);
    else WhenQuiet(station, ch, ProgramPassed);
}

// Read-back replies must carry their data; a bare failure status ends the step with it,
// and a bare success status (no data where data was due) or a data reply too short for a
// block is a broken packet, never "操作成功！".
bool ReadBackArrived(Station& station, int ch, std::uint8_t status, std::size_t dataBytes) {
    if (status != kStatusOk) {
        ReportStatus(station, ch, Success(status) ? kDecodeBadFrame : status);
        return false;
    }
    if (!ReplyHolds(station, ch, dataBytes)) {
        ReportStatus(station, ch, kDecodeBadFrame);
        return false;
    }
    return true;
}

void MainBlockVerified(Station& station, int ch, std::uint8_t status) {
    if (!ReadBackArrived(station, ch, status, kReadBlockBytes)) return;
    const bool same = CompareMainBlock(station, ch);
    if (!StillRunning(station, ch)) return;
    if (!same) return ReportStatus(station, ch, kStatusVerifyMismatch);
    if (AdvanceBlock(station, ch)) return SendBlockCommand(station, ch, kCmdReadMainBlock, Channel(station, ch).blockIndex);
    WhenQuiet(station, ch, MainVerifyPassed);
}

void NvmVerified(Station& station, int ch, std::uint8_t status) {
    if (!ReadBackArrived(station, ch, status, station.chip.NvmSize)) return;
    const bool same = CompareNvm(station, ch);
    if (!StillRunning(station, ch)) return;
    if (!same) return ReportStatus(station, ch, kStatusVerifyMismatch);
    WhenQuiet(station, ch, NvmVerifyPassed);
}

void OptionWritten(Station& station, int ch, std::uint8_t status) {
    if (!Success(status)) return ReportStatus(station, ch, status);
    WhenQuiet(station, ch, OptionWritePassed);
}

void MainBlockRead(Station& station, int ch, std::uint8_t status) {
    if (!Success(status)) return ReportStatus(station, ch, status);
    if (!ReplyHolds(station, ch, kReadBlockBytes)) return ReportStatus(station, ch, kDecodeBadFrame);
    StoreMainBlock(station, ch);
    if (AdvanceBlock(station, ch)) return SendBlockCommand(station, ch, kCmdReadMainBlock, Channel(station, ch).blockIndex);
    WhenQuiet(station, ch, ReadMainPassed);
}

void OptionDataRead(Station& station, int ch, std::uint8_t status) {
    if (!Success(status)) return ReportStatus(station, ch, status);
    // The part decides how much of the reply is read; bytes beyond it are no chip data.
    if (!ReplyHolds(station, ch, OptionDataBytes(station))) return ReportStatus(station, ch, kDecodeBadFrame);
    ShowOptionNvmData(station, ch);
    WhenQuiet(station, ch, Pass);
}

void ChipUidNotRead(Station& station, int ch, std::uint8_t status, const std::string& why) {
    ReportStatus(station, ch, status, std::string(kChipUidNotRead) + why);
}

// The automatic sequence's chip passes only with a whole UID in the reply: exactly its 12
// bytes, as anything else answers another command (a late copy of a verify block, say).
void SequenceChipUidRead(Station& station, int ch, std::uint8_t status) {
    if (!Success(status)) return ChipUidNotRead(station, ch, status, StatusMessage(status));
    const std::uint16_t length = ReplyDataLength(station, ch);
    if (length <= 2) return ChipUidNotRead(station, ch, kDecodeBadFrame, "the reply carried no UID");
    if (length != kChipUidBytes || !ReplyHolds(station, ch, kChipUidBytes))
        return ChipUidNotRead(station, ch, kDecodeBadFrame,
                              Printf("the reply carried %u bytes instead of %zu", unsigned{length}, kChipUidBytes));
    Channel(station, ch).uidReceived = ReplyChipUid(station, ch);
    WhenQuiet(station, ch, SequenceChipUidPassed);
}

void ChipIdRead(Station& station, int ch, std::uint8_t status) {
    if (Channel(station, ch).chainedStep) return SequenceChipUidRead(station, ch, status);
    if (!ReadBackArrived(station, ch, status, kChipUidBytes)) return;
    Channel(station, ch).uidReceived = ReplyChipUid(station, ch);
    ShowChipId(station, ch);
    WhenQuiet(station, ch, ChipIdPassed);
}

void MemoryRead(Station& station, int ch, std::uint8_t status) {
    const std::size_t rows = std::max(1, station.readAddress.readLength / 16);
    // The status report ends the step as failed itself; ending it here first as well would
    // report one step's end twice, the first time without its status.
    if (!Success(status) || !ReplyHolds(station, ch, rows * 16))
        return ReportStatus(station, ch, Success(status) ? kDecodeBadFrame : status);
    ShowMemoryDump(station, ch);
    WhenQuiet(station, ch, Pass);
}

}  // namespace

bool ReadingSequenceChipUid(const ProgrammerChannel& channel) {
    return channel.busy && channel.chainedStep && channel.state == kStateReadChipId;
}

void StartDownload(Station& station, int ch) {
    Channel(station, ch).rxCount = 0;
    if (!Begin(station, ch, kStateConfigDownload, "开始下载数据......", kConfigTimeout, station.chip.FlashKB)) return;
    SendConfigDownload(station, ch);
}

void StartMainDownload(Station& station, int ch) {
    if (!Begin(station, ch, kStateMainDownload, "开始下载Mian Flash数据......", 0, station.chip.FlashKB)) return;
    SendBlockCommand(station, ch, kCmdMainDownload, 0);
}

void StartNvmDownload(Station& station, int ch) {
    if (!Begin(station, ch, kStateNvmDownload, "开始下载Data/EEP/NVM数据......", 0, kNvmBlocks)) return;
    SendBlockCommand(station, ch, kCmdNvmDownload, 0);
}

void StartBlankCheck(Station& station, int ch) {
    if (!Begin(station, ch, kStateBlankCheck, "芯片查空......", kStepTimeout, station.chip.FlashKB)) return;
    SendChipOperation(station, ch, kOpBlankCheck);
}

// The blank check, chained: each step's success starts the next. Chained before the
// command goes out, so a write that fails and ends the step leaves no chain behind.
void StartAutoSequence(Station& station, int ch) {
    Channel(station, ch).chainedStep = true;
    Channel(station, ch).readsChipUid = station.state.readChipUidAfterAuto;
    StartBlankCheck(station, ch);
}

void StartErase(Station& station, int ch, const std::string& text) {
    if (!Begin(station, ch, kStateErase, text, kEraseTimeout, station.chip.FlashKB)) return;
    SendChipOperation(station, ch, kOpErase);
}

void StartProgram(Station& station, int ch, const std::string& text) {
    if (!Begin(station, ch, kStateProgram, text, 0, station.chip.FlashKB)) return;
    if (!TakeChipSerialNumber(station, ch)) return;
    SendBlockCommand(station, ch, kCmdProgramBlock, 0);
}

void StartNvmWrite(Station& station, int ch) {
    if (!Begin(station, ch, kStateNvmWrite, "写EEP/NVM Data......", kStepTimeout, kNvmBlocks)) return;
    SendBlockCommand(station, ch, kCmdNvmWriteBlock, 0);
}

void StartVerify(Station& station, int ch) {
    if (!Begin(station, ch, kStateVerify, "开始Mian Flash数据校验......", 0, station.chip.FlashKB)) return;
    SendBlockCommand(station, ch, kCmdReadMainBlock, 0);
}

void StartNvmVerify(Station& station, int ch) {
    if (!Begin(station, ch, kStateNvmVerify, "开始EEP/NVM数据校验......", 0, kNvmBlocks)) return;
    SendBlockCommand(station, ch, kCmdReadNvmBlock, 0);
}

void StartOptionWrite(Station& station, int ch) {
    if (!Begin(station, ch, kStateOptionWrite, "写Option/NVM Data......", kStepTimeout, station.chip.FlashKB)) return;
    if (OptionStepCarriesNvm(station.chip)) SendBlockCommand(station, ch, kCmdNvmWriteBlock, 0);
    else SendChipOperation(station, ch, kOpWriteOption);
}

void StartReadMain(Station& station, int ch) {
    if (!Begin(station, ch, kStateReadMain, "读取芯片Main Flash......", 0, station.chip.FlashKB)) return;
    StageReadBack(station);
    SendBlockCommand(station, ch, kCmdReadMainBlock, 0);
}

namespace {

// A reply that carries data where only a status is due answers another command (a late
// copy of a read reply, say): it is a broken packet for this step, never its success.
template <ReplyHandler handler>
void StatusOnlyReply(Station& station, int ch, std::uint8_t status) {
    const ProgrammerChannel& channel = station.channels[ch];
    const bool carriesData = channel.frameLength >= ReplyFrame::kMinLength &&
                             ReadU16(channel.frameBuffer.data() + ReplyFrame::kPayloadLength) > 2;
    handler(station, ch, carriesData ? kDecodeBadFrame : status);
}

}  // namespace

void RegisterOperationHandlers(ReplyHandlerTable& handlers) {
    handlers[kStateConfigDownload] = StatusOnlyReply<ConfigDownloaded>;
    handlers[kStateMainDownload] = StatusOnlyReply<MainBlockDownloaded>;
    handlers[kStateNvmDownload] = StatusOnlyReply<NvmBlockDownloaded>;
    handlers[kStateBlankCheck] = StatusOnlyReply<BlankChecked>;
    handlers[kStateErase] = StatusOnlyReply<Erased>;
    handlers[kStateProgram] = StatusOnlyReply<ProgramBlockWritten>;
    handlers[kStateNvmWrite] = StatusOnlyReply<NvmBlockWritten>;
    handlers[kStateVerify] = MainBlockVerified;
    handlers[kStateNvmVerify] = NvmVerified;
    handlers[kStateOptionWrite] = StatusOnlyReply<OptionWritten>;
    handlers[kStateReadMain] = MainBlockRead;
    handlers[kStateReadOption] = OptionDataRead;
    handlers[kStateReadChipId] = ChipIdRead;
    handlers[kStateReadMemory] = MemoryRead;
}

}  // namespace tavrel
