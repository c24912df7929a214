#include "engine/operations.h"

#include "chips/family_profile.h"
#include "images/memory_images.h"
#include "engine/command_sending.h"
#include "codec/command_frames.h"
#include "codec/protocol_codes.h"
#include "engine/status_report.h"
#include "engine/verification.h"
#include "engine/station.h"

namespace tavrel {
namespace {

constexpr int kConfigTimeout = 500;
constexpr int kEraseTimeout = 2000;
constexpr int kStepTimeout = 500;
constexpr int kNvmBlocks = 4;  // one 4096-byte block, in 1024-byte units
constexpr std::size_t kReadBlockBytes = 4096;

bool Success(std::uint8_t status) { return StatusIsSuccess(status); }

ProgrammerChannel& Channel(Station& app, int ch) { return app.channels[ch]; }

// Whether an automatic sequence asked to stop ends here instead of going on to its next
// command; its chip then fails with the reason given.
bool SequenceStopped(Station& app, int ch) {
    ProgrammerChannel& channel = Channel(app, ch);
    if (app.state.stopSequencesWith.empty() || !channel.chainedStep || !channel.busy) return false;
    channel.lastStatus = 0;
    AddChannelMessage(app, ch, app.state.stopSequencesWith);
    EndChannelOperation(app, ch, true);
    return true;
}

// Starts a step, unless it would continue a sequence that was asked to stop.
[[nodiscard]] bool Begin(Station& app, int ch, std::uint8_t state, const std::string& message, int timeout, int maximum) {
    if (SequenceStopped(app, ch)) return false;
    Channel(app, ch).state = state;
    AddChannelMessage(app, ch, message);
    BeginChannelOperation(app, ch, timeout, maximum);
    return true;
}

// One block done: the next block index, or false when the sequence has reached its end.
bool AdvanceBlock(Station& app, int ch) {
    ProgrammerChannel& channel = Channel(app, ch);
    channel.blockIndex = static_cast<std::uint16_t>(channel.blockIndex + 4);
    channel.bar.setProgress(channel.blockIndex + 1);
    return channel.blockIndex < channel.blockEnd;
}

void Pass(Station& app, int ch) { EndChannelOperation(app, ch, false); }

// While a comparison box was open the step may have ended (its line failed); it has had
// its verdict then.
bool StillRunning(Station& app, int ch) { return Channel(app, ch).busy; }

void FinishDownload(Station& app, int ch) {
    Pass(app, ch);
    AddChannelMessage(app, ch, "数据下载成功！");
    SendRestart(app, ch);
}

void PassWithSerialNumber(Station& app, int ch) {
    app.reports().serialNumberUsed();
    Pass(app, ch);
}

void AfterVerify(Station& app, int ch) {
    if (Channel(app, ch).chainedStep && app.settings.optionWrite == 1) StartOptionWrite(app, ch);
    else PassWithSerialNumber(app, ch);
}

// ---- reply handlers, by state --------------------------------------------------------

void ConfigDownloaded(Station& app, int ch, std::uint8_t status) {
    if (!Success(status)) return ReportStatus(app, ch, status);
    StartMainDownload(app, ch);
}

void MainBlockDownloaded(Station& app, int ch, std::uint8_t status) {
    if (!Success(status)) return ReportStatus(app, ch, status);
    if (AdvanceBlock(app, ch)) return SendBlockCommand(app, ch, kCmdMainDownload, Channel(app, ch).blockIndex);
    if (app.settings.nvmWrite) StartNvmDownload(app, ch);
    else FinishDownload(app, ch);
}

void NvmBlockDownloaded(Station& app, int ch, std::uint8_t status) {
    if (!Success(status)) return ReportStatus(app, ch, status);
    if (AdvanceBlock(app, ch)) return SendBlockCommand(app, ch, kCmdNvmDownload, Channel(app, ch).blockIndex);
    FinishDownload(app, ch);
}

void BlankChecked(Station& app, int ch, std::uint8_t status) {
    const bool chained = Channel(app, ch).chainedStep;
    if (Success(status)) {
        AddChannelMessage(app, ch, "芯片为空！");
        if (chained) StartProgram(app, ch, "开始芯片编程...");
        else Pass(app, ch);
    } else if (status == kStatusNotBlank) {
        AddChannelMessage(app, ch, "芯片不为空！");
        if (chained) StartErase(app, ch, "芯片擦除...");
        else EndChannelOperation(app, ch, true);
    } else if (StatusIsProtection(status) && chained) {
        StartErase(app, ch, "芯片已保护，擦除芯片...");
    } else {
        ReportStatus(app, ch, status);
    }
}

void Erased(Station& app, int ch, std::uint8_t status) {
    if (!Success(status)) return ReportStatus(app, ch, status);
    AddChannelMessage(app, ch, "擦除芯片操作成功！");
    if (Channel(app, ch).chainedStep) StartProgram(app, ch, "开始芯片编程...");
    else Pass(app, ch);
}

void ProgramBlockWritten(Station& app, int ch, std::uint8_t status) {
    if (!Success(status)) return ReportStatus(app, ch, status);
    if (AdvanceBlock(app, ch)) return SendBlockCommand(app, ch, kCmdProgramBlock, Channel(app, ch).blockIndex);
    if (app.settings.nvmWrite) {
        StartNvmWrite(app, ch);
    } else if (Channel(app, ch).chainedStep) {
        StartVerify(app, ch);
    } else {
        AddChannelMessage(app, ch, "编程操作成功！");
        Pass(app, ch);
    }
}

void NvmBlockWritten(Station& app, int ch, std::uint8_t status) {
    if (!Success(status)) return ReportStatus(app, ch, status);
    if (AdvanceBlock(app, ch)) return SendBlockCommand(app, ch, kCmdNvmWriteBlock, Channel(app, ch).blockIndex);
    if (Channel(app, ch).chainedStep) {
        StartVerify(app, ch);
    } else {
        AddChannelMessage(app, ch, "编程操作成功！");
        Pass(app, ch);
    }
}

// Read-back replies must carry their data; a bare failure status ends the step with it,
// and a bare success status (no data where data was due) or a data reply too short for a
// block is a broken packet, never "操作成功！".
bool ReadBackArrived(Station& app, int ch, std::uint8_t status, std::size_t dataBytes) {
    if (status != kStatusOk) {
        ReportStatus(app, ch, Success(status) ? kDecodeBadFrame : status);
        return false;
    }
    if (!ReplyHolds(app, ch, dataBytes)) {
        ReportStatus(app, ch, kDecodeBadFrame);
        return false;
    }
    return true;
}

void MainBlockVerified(Station& app, int ch, std::uint8_t status) {
    if (!ReadBackArrived(app, ch, status, kReadBlockBytes)) return;
    const bool same = CompareMainBlock(app, ch);
    if (!StillRunning(app, ch)) return;
    if (!same) return ReportStatus(app, ch, kStatusVerifyMismatch);
    if (AdvanceBlock(app, ch)) return SendBlockCommand(app, ch, kCmdReadMainBlock, Channel(app, ch).blockIndex);
    AddChannelMessage(app, ch, "Main Flash数据校验成功！");
    if (app.settings.nvmWrite) StartNvmVerify(app, ch);
    else AfterVerify(app, ch);
}

void NvmVerified(Station& app, int ch, std::uint8_t status) {
    if (!ReadBackArrived(app, ch, status, app.chip.NvmSize)) return;
    const bool same = CompareNvm(app, ch);
    if (!StillRunning(app, ch)) return;
    if (!same) return ReportStatus(app, ch, kStatusVerifyMismatch);
    AddChannelMessage(app, ch, "EEP/NVM数据校验成功！");
    AfterVerify(app, ch);
}

void OptionWritten(Station& app, int ch, std::uint8_t status) {
    if (!Success(status)) return ReportStatus(app, ch, status);
    AddChannelMessage(app, ch, "写Option/NVM Data操作成功！");
    if (Channel(app, ch).chainedStep) app.reports().serialNumberUsed();
    Pass(app, ch);
}

void MainBlockRead(Station& app, int ch, std::uint8_t status) {
    if (!Success(status)) return ReportStatus(app, ch, status);
    if (!ReplyHolds(app, ch, kReadBlockBytes)) return ReportStatus(app, ch, kDecodeBadFrame);
    StoreMainBlock(app, ch);
    if (AdvanceBlock(app, ch)) return SendBlockCommand(app, ch, kCmdReadMainBlock, Channel(app, ch).blockIndex);
    TakeOverReadBack(app);
    // The image and its name are the read-back's before the read's own row is written.
    app.reports().mainFlashTakenOver(ch);
    Pass(app, ch);
    AddChannelMessage(app, ch, "Main Flash读取成功！");
    app.reports().mainFlashReadShown(ch);
}

void OptionDataRead(Station& app, int ch, std::uint8_t status) {
    if (!Success(status)) return ReportStatus(app, ch, status);
    // The part decides how much of the reply is read; bytes beyond it are no chip data.
    if (!ReplyHolds(app, ch, OptionDataBytes(app))) return ReportStatus(app, ch, kDecodeBadFrame);
    ShowOptionNvmData(app, ch);
    Pass(app, ch);
}

void ChipIdRead(Station& app, int ch, std::uint8_t status) {
    if (!ReadBackArrived(app, ch, status, 12)) return;
    ShowChipId(app, ch);
    Pass(app, ch);
}

void MemoryRead(Station& app, int ch, std::uint8_t status) {
    const std::size_t rows = std::max(1, app.readAddress.readLength / 16);
    // The status report ends the step as failed itself; ending it here first as well would
    // report one step's end twice, the first time without its status.
    if (!Success(status) || !ReplyHolds(app, ch, rows * 16))
        return ReportStatus(app, ch, Success(status) ? kDecodeBadFrame : status);
    Pass(app, ch);
    ShowMemoryDump(app, ch);
}

}  // namespace

void StartDownload(Station& app, int ch) {
    Channel(app, ch).rxCount = 0;
    if (!Begin(app, ch, kStateConfigDownload, "开始下载数据......", kConfigTimeout, app.chip.FlashKB)) return;
    SendConfigDownload(app, ch);
}

void StartMainDownload(Station& app, int ch) {
    if (!Begin(app, ch, kStateMainDownload, "开始下载Mian Flash数据......", 0, app.chip.FlashKB)) return;
    SendBlockCommand(app, ch, kCmdMainDownload, 0);
}

void StartNvmDownload(Station& app, int ch) {
    if (!Begin(app, ch, kStateNvmDownload, "开始下载Data/EEP/NVM数据......", 0, kNvmBlocks)) return;
    SendBlockCommand(app, ch, kCmdNvmDownload, 0);
}

void StartBlankCheck(Station& app, int ch) {
    if (!Begin(app, ch, kStateBlankCheck, "芯片查空......", kStepTimeout, app.chip.FlashKB)) return;
    SendChipOperation(app, ch, kOpBlankCheck);
}

// The blank check, chained: each step's success starts the next. Chained before the
// command goes out, so a write that fails and ends the step leaves no chain behind.
void StartAutoSequence(Station& app, int ch) {
    Channel(app, ch).chainedStep = true;
    StartBlankCheck(app, ch);
}

void StartErase(Station& app, int ch, const std::string& text) {
    if (!Begin(app, ch, kStateErase, text, kEraseTimeout, app.chip.FlashKB)) return;
    SendChipOperation(app, ch, kOpErase);
}

void StartProgram(Station& app, int ch, const std::string& text) {
    if (!Begin(app, ch, kStateProgram, text, 0, app.chip.FlashKB)) return;
    SendBlockCommand(app, ch, kCmdProgramBlock, 0);
}

void StartNvmWrite(Station& app, int ch) {
    if (!Begin(app, ch, kStateNvmWrite, "写EEP/NVM Data......", kStepTimeout, kNvmBlocks)) return;
    SendBlockCommand(app, ch, kCmdNvmWriteBlock, 0);
}

void StartVerify(Station& app, int ch) {
    if (!Begin(app, ch, kStateVerify, "开始Mian Flash数据校验......", 0, app.chip.FlashKB)) return;
    SendBlockCommand(app, ch, kCmdReadMainBlock, 0);
}

void StartNvmVerify(Station& app, int ch) {
    if (!Begin(app, ch, kStateNvmVerify, "开始EEP/NVM数据校验......", 0, kNvmBlocks)) return;
    SendBlockCommand(app, ch, kCmdReadNvmBlock, 0);
}

void StartOptionWrite(Station& app, int ch) {
    if (!Begin(app, ch, kStateOptionWrite, "写Option/NVM Data......", kStepTimeout, app.chip.FlashKB)) return;
    if (OptionStepCarriesNvm(app.chip)) SendBlockCommand(app, ch, kCmdNvmWriteBlock, 0);
    else SendChipOperation(app, ch, kOpWriteOption);
}

void StartReadMain(Station& app, int ch) {
    if (!Begin(app, ch, kStateReadMain, "读取芯片Main Flash......", 0, app.chip.FlashKB)) return;
    StageReadBack(app);
    SendBlockCommand(app, ch, kCmdReadMainBlock, 0);
}

namespace {

// A reply that carries data where only a status is due answers another command (a late
// copy of a read reply, say): it is a broken packet for this step, never its success.
template <ReplyHandler handler>
void StatusOnlyReply(Station& app, int ch, std::uint8_t status) {
    const ProgrammerChannel& channel = app.channels[ch];
    const bool carriesData = channel.frameLength >= ReplyFrame::kMinLength &&
                             ReadU16(channel.frameBuffer.data() + ReplyFrame::kPayloadLength) > 2;
    handler(app, ch, carriesData ? kDecodeBadFrame : status);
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
