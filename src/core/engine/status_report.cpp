/*
 * Turns what a programmer reports into panel lines, gauge changes and OK/NG totals. Progress
 * frames enter through HandleProgressFrame, which either moves the channel's gauge according to a
 * step table or, for the completion step, has the chip judged, counted and announced. The end of
 * an operation goes through ReportStatus, which records the status and message on the channel
 * before ending its operation. Both paths share the station's channel records, and totals lines
 * are counted so that a dump falls due at regular intervals.
 */
#include "engine/status_report.h"

#include "codec/frame_codec.h"
#include "codec/protocol_codes.h"
#include "engine/receive_path.h"
#include "engine/standalone_numbering.h"
#include "engine/channel_display.h"
#include "engine/chip_outcome.h"
#include "engine/station.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

struct StatusText {
    std::uint8_t code;
    const char* message;
};

// StatusMessage searches this from the top and takes the first match, so a code listed twice would
// show only its earlier text.
constexpr StatusText kStatusTexts[] = {
    {kStatusOk, "操作成功！"},
    {kStatusAcknowledged, "操作成功！"},
    {kStatusNotErased, "芯片未擦除！"},
    {kStatusNoResponse, "芯片没有响应！"},
    {kStatusWriteProtected, "芯片已被写保护！"},
    {kStatusReadProtected, "芯片已被读保护！"},
    {kStatusBadChecksum, "数据包校验错误！"},
    {kStatusUnknownCommand, "不认识的命令！"},
    {kStatusBadPacket, "数据包错误！"},
    {kStatusFlashError, "Flash Memory错误！"},
    {kStatusNvmWriteError, "写EEP/OTP数据错误！"},
    {kStatusVerifyMismatch, "数据校验错误！"},
    {kStatusChipChecksumWrong, "芯片校验和不正确！"},
    {kStatusWrongChipType, "芯片类型不正确！"},
    {kStatusWrongChipMaker, "芯片厂家型号不正确！"},
    {kStatusCommandTimeout, "命令执行超时！"},
    {kStatusCommandError, "命令执行错误！"},
    {kStatusSerialNumberError, "写序列好数据错误！"},
    {kStatusOptionWriteError, "写Option Byte出错！"},
    {kStatusFlashSizeMismatch, "Flash的大小与芯片不匹配"},
    {kStatusOutOfRange, "地址空间超出芯片范围！"},
    {kStatusIllegalOperation, "非法操作，芯片可能被保护！"},
    {kStatusInterfaceError, "初始化编程接口错误！"},
    {kStatusSerialError, "串口通讯错误！"},
};

// When countsBlocks is set, progress is ignored, so the 0 in those rows is never shown. A false
// blue leaves the gauge in whatever colour it had.
struct ProgressStep {
    std::uint8_t code;
    const char* message;
    bool countsBlocks;  // gauge by the frame's count and maximum
    int progress;       // otherwise: this progress of 100
    bool blue;          // the step turns the gauge blue
};

constexpr ProgressStep kProgressSteps[] = {
    {kStepInitInterface, "Initial Programming Interface ....", false, 5, true},
    {kStepBlankCheck, "Chip Blank Checking....", false, 50, false},
    {kStepErase, "Do Chip Erasing....", false, 50, false},
    {kStepProgramMain, "Do Main Flash Programming....", true, 0, true},
    {kStepProgramNvm, "Do NVM Data Programming....", true, 0, false},
    {kStepVerifyMain, "Do Main Flash Verification....", false, 50, true},
    {kStepVerifyNvm, "Do NVM Data Verification....", false, 50, false},
    {kStepOptionBytes, "Do Chip Option Byte Programming....", false, 50, false},
};

constexpr int kTotalsLinesPerDump = 2000;

void CompleteChip(Station& station, int ch, std::uint8_t status) {
    ProgrammerChannel& channel = station.channels[ch];
    ChannelBar& gauge = channel.bar;
    const bool passed = CompletionVerdict(status) == ChipVerdict::Passed;
    const std::string text = "Progrmming Completed : " + (passed ? std::string("Successed !")
                                                                 : Printf("Failed : Error=0x%02X!", status));
    // The outcome is filled before it is counted, and counted before the OK/NG and totals lines
    // below print the counters.
    const ChipOutcome& outcome = FillCompletionOutcome(station, ch, status, text);
    CountOutcome(station, outcome);
    gauge.setColor(passed ? GaugeColor::Blue : GaugeColor::Red);
    // The programmer numbered this chip itself, from the number its download carried: the
    // host's number moves past it as for a chip the host passed, or the host would hand it
    // out again. A box given a range of its own numbers inside it; the host's number is past
    // the range already.
    if (passed && channel.standaloneRangeLength == 0) station.reports().serialNumberUsed();
    AddChannelMessage(station, ch, text);
    AddChannelMessage(station, ch, Printf("OK=%u, NG=%u.", channel.okCount, channel.ngCount));
    WriteTotalsLine(station);
    // The gauge ends full for a failed chip too; only its colour tells the two results apart.
    gauge.setProgress(gauge.maximum());
    ShowOutcome(station, outcome);
    station.reports().chipEnded(outcome);
}

}  // namespace

void AddChannelMessage(Station& station, int ch, const std::string& text) {
    station.channels[ch].lastMessage = text;
    AddChannelNote(station, ch, text);
}

void AddChannelNote(Station& station, int ch, const std::string& text) {
    // Channels are indexed from 0 but shown from 1: index 0 prints as "Channel 1".
    station.panel.AddLine(station.panel.TimeStamp() + Printf(" Channel %d: ", ch + 1) + text);
}

std::string StatusMessage(std::uint8_t status) {
    for (const StatusText& entry : kStatusTexts)
        if (entry.code == status) return entry.message;
    // The code appears in decimal behind a literal 0, then in hex: an unlisted 127 reads
    // "0127(0x7F)".
    return Printf("操作失败！错误代码: 0%d(0x%02X)！", status, status);
}

void ReportStatus(Station& station, int ch, std::uint8_t status) { ReportStatus(station, ch, status, StatusMessage(status)); }

// Status and message are stored first, so they are already in place while EndChannelOperation
// runs. The beep sounds only for a success status.
void ReportStatus(Station& station, int ch, std::uint8_t status, const std::string& message) {
    station.channels[ch].lastStatus = status;
    station.channels[ch].lastMessage = message;
    if (StatusIsSuccess(status)) station.platform.beep.beep();
    EndChannelOperation(station, ch, StepEndOfStatus(status), message);
}

void HandleProgressFrame(Station& station, int ch) {
    ProgrammerChannel& channel = station.channels[ch];
    const std::uint8_t* frame = channel.frameBuffer.data();
    // A damaged frame is dropped before any field is read, leaving gauge, counts and panel as they
    // were.
    if (!ProgressFrameIntact(frame, channel.frameLength)) return;
    const std::uint8_t step = frame[ProgressFrame::kStep];
    const std::uint8_t status = frame[ProgressFrame::kStatus];
    const std::uint16_t maximum = ReadU16(frame + ProgressFrame::kMaximum);
    ChannelBar& gauge = channel.bar;
    if (step == kStepCompleted) {
        CompleteChip(station, ch, status);
        return;
    }
    // Reached by every step except completion, including those the table below lacks; such steps
    // then change neither gauge nor panel here.
    NoteStandaloneProgress(station, ch, step);
    for (const ProgressStep& entry : kProgressSteps) {
        if (entry.code != step) continue;
        const std::uint16_t count = entry.countsBlocks ? ReadU16(frame + ProgressFrame::kCount) : 0;
        if (entry.countsBlocks) {
            gauge.setMaximum(maximum);
            // The gauge runs two ahead of the reported count: count 0 shows 2, count 10 shows 12.
            // The sum is an int, so a count of 65535 does not wrap.
            gauge.setProgress(count + 2);
        } else {
            gauge.setMaximum(100);
            gauge.setProgress(entry.progress);
        }
        if (entry.blue) gauge.setColor(GaugeColor::Blue);
        ShowProgressStep(station, ch, step, entry.message);
        // A block-counting step sends many frames; logging only at count 0 keeps the panel from
        // gaining a line per block, while ShowProgressStep still runs for each frame.
        if (!entry.countsBlocks || count == 0) AddChannelMessage(station, ch, entry.message);
        return;
    }
}

void WriteTotalsLine(Station& station) {
    ++station.totals.totalsLines;
    station.panel.AddLine(Printf(">---------- Total OK Number is : %u, NG is %u ----------", station.totals.okTotal,
                             station.totals.ngTotal));
    if (station.totals.totalsLines >= kTotalsLinesPerDump) {
        // The 2000th line is already in the panel when the dump is reported due, and the counter
        // restarts before that call, so the next dump comes 2000 lines later.
        station.totals.totalsLines = 0;
        station.reports().totalsDumpDue();
    }
}

}  // namespace tavrel
