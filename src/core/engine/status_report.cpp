#include "engine/status_report.h"

#include "shell/serial_number_dialog.h"
#include "codec/frame_codec.h"
#include "codec/protocol_codes.h"
#include "engine/receive_path.h"
#include "engine/channel_display.h"
#include "shell/app.h"
#include "shell/log_files.h"
#include "text/text_format.h"

namespace tavrel {
namespace {

struct StatusText {
    std::uint8_t code;
    const char* message;
};

constexpr StatusText kStatusTexts[] = {
    {0, "操作成功！"},
    {6, "操作成功！"},
    {4, "芯片未擦除！"},
    {11, "芯片没有响应！"},
    {16, "芯片已被写保护！"},
    {19, "芯片已被读保护！"},
    {35, "数据包校验错误！"},
    {37, "不认识的命令！"},
    {42, "数据包错误！"},
    {44, "Flash Memory错误！"},
    {45, "写EEP/OTP数据错误！"},
    {49, "数据校验错误！"},
    {52, "芯片校验和不正确！"},
    {54, "芯片类型不正确！"},
    {56, "芯片厂家型号不正确！"},
    {64, "命令执行超时！"},
    {69, "命令执行错误！"},
    {71, "写序列好数据错误！"},
    {79, "写Option Byte出错！"},
    {81, "Flash的大小与芯片不匹配"},
    {85, "地址空间超出芯片范围！"},
    {90, "非法操作，芯片可能被保护！"},
    {96, "初始化编程接口错误！"},
    {224, "串口通讯错误！"},
};

struct ProgressStep {
    std::uint8_t code;
    const char* message;
    bool countsBlocks;  // gauge by the frame's count and maximum
    int progress;       // otherwise: this progress of 100
    bool blue;          // the step turns the gauge blue
};

constexpr ProgressStep kProgressSteps[] = {
    {0x10, "Initial Programming Interface ....", false, 5, true},
    {0x20, "Chip Blank Checking....", false, 50, false},
    {0x30, "Do Chip Erasing....", false, 50, false},
    {0x40, "Do Main Flash Programming....", true, 0, true},
    {0x50, "Do NVM Data Programming....", true, 0, false},
    {0x70, "Do Main Flash Verification....", false, 50, true},
    {0x80, "Do NVM Data Verification....", false, 50, false},
    {0xA0, "Do Chip Option Byte Programming....", false, 50, false},
};

constexpr int kTotalsLinesPerDump = 2000;

void CompleteChip(App& app, int ch, std::uint8_t status) {
    ProgrammerChannel& channel = app.channels[ch];
    Gauge& gauge = *channel.gauge;
    std::string text = "Progrmming Completed : ";
    if (status == kStatusChipPassed) {
        text += "Successed !";
        ++channel.okCount;
        ++app.totals.okTotal;
        gauge.setColor(GaugeColor::Blue);
        // The programmer numbered this chip itself, from the number its download carried:
        // the host's number moves past it as for a chip the host passed, or the host would
        // hand it out again.
        AdvanceSerialNumber(app);
    } else {
        text += Printf("Failed : Error=0x%02X!", status);
        ++channel.ngCount;
        ++app.totals.ngTotal;
        gauge.setColor(GaugeColor::Red);
    }
    AddChannelMessage(app, ch, text);
    if (app.onChipCompleted) app.onChipCompleted(ch, status, text);
    AddChannelMessage(app, ch, Printf("OK=%u, NG=%u.", channel.okCount, channel.ngCount));
    WriteTotalsLine(app);
    gauge.setProgress(gauge.maximum());
    ShowChipCompleted(app, ch, status == kStatusChipPassed, StatusMessage(status));
}

}  // namespace

void AddChannelMessage(App& app, int ch, const std::string& text) {
    app.channels[ch].lastMessage = text;
    AddChannelNote(app, ch, text);
}

void AddChannelNote(App& app, int ch, const std::string& text) {
    app.panel.AddLine(app.panel.TimeStamp() + Printf(" Channel %d: ", ch + 1) + text);
}

std::string StatusMessage(std::uint8_t status) {
    for (const StatusText& entry : kStatusTexts)
        if (entry.code == status) return entry.message;
    return Printf("操作失败！错误代码: 0%d(0x%02X)！", status, status);
}

void ReportStatus(App& app, int ch, std::uint8_t status) { ReportStatus(app, ch, status, StatusMessage(status)); }

void ReportStatus(App& app, int ch, std::uint8_t status, const std::string& message) {
    app.channels[ch].lastStatus = status;
    app.channels[ch].lastMessage = message;
    EndChannelOperation(app, ch, status != 0);
    if (status == 0 || status == 6) app.platform.beep.beep();
    AddChannelMessage(app, ch, message);
}

void HandleProgressFrame(App& app, int ch) {
    ProgrammerChannel& channel = app.channels[ch];
    const std::uint8_t* frame = channel.frameBuffer.data();
    if (!ProgressFrameIntact(frame, channel.frameLength)) return;
    const std::uint8_t step = frame[ProgressFrame::kStep];
    const std::uint8_t status = frame[ProgressFrame::kStatus];
    const std::uint16_t maximum = ReadU16(frame + ProgressFrame::kMaximum);
    Gauge& gauge = *channel.gauge;
    if (step == kStepCompleted) {
        CompleteChip(app, ch, status);
        return;
    }
    for (const ProgressStep& entry : kProgressSteps) {
        if (entry.code != step) continue;
        const std::uint16_t count = entry.countsBlocks ? ReadU16(frame + ProgressFrame::kCount) : 0;
        if (entry.countsBlocks) {
            gauge.setMaximum(maximum);
            gauge.setProgress(count + 2);
        } else {
            gauge.setMaximum(100);
            gauge.setProgress(entry.progress);
        }
        if (entry.blue) gauge.setColor(GaugeColor::Blue);
        ShowProgressStep(app, ch, step, entry.message);
        if (!entry.countsBlocks || count == 0) AddChannelMessage(app, ch, entry.message);
        return;
    }
}

void WriteTotalsLine(App& app) {
    ++app.totals.totalsLines;
    app.panel.AddLine(Printf(">---------- Total OK Number is : %u, NG is %u ----------", app.totals.okTotal,
                             app.totals.ngTotal));
    if (app.totals.totalsLines >= kTotalsLinesPerDump) {
        app.totals.totalsLines = 0;
        WritePeriodicDump(app);
    }
}

}  // namespace tavrel
