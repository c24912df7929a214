#include "engine/receive_path.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/firmware_upgrade.h"
#include "codec/frame_codec.h"
#include "engine/port_discovery.h"
#include "engine/channel_display.h"
#include "engine/chip_outcome.h"
#include "engine/operations.h"
#include "engine/reply_discipline.h"
#include "engine/status_report.h"
#include "engine/verification.h"
#include "engine/standalone_numbering.h"
#include "engine/station.h"

namespace tavrel {
namespace {

constexpr std::uint16_t kCountdownAfterData = 1000;
constexpr std::uint16_t kDefaultCountdown = 500;

std::span<const std::uint8_t> RawFrame(const ProgrammerChannel& channel) {
    return std::span<const std::uint8_t>(channel.rawFrame.data(), channel.rawLength);
}

// Decodes the cut frame into frameBuffer; the decoding result.
std::uint8_t DecodeRawFrame(ProgrammerChannel& channel) {
    return DecodeFrame(RawFrame(channel), std::span<std::uint8_t>(channel.frameBuffer), channel.frameLength);
}

void RouteSearchingFrame(Station& station, int ch, std::uint8_t decodeResult) {
    ProgrammerChannel& channel = station.channels[ch];
    if (decodeResult != kDecodeOk) return;  // searching channels drop bad frames (counted lost by the caller)
    // No answer counts until a search asks again: a box's own report among them is lost.
    if (channel.awaitingSearch || channel.notAnswering) return LoseRangeNumbering(channel);
    if (channel.frameBuffer[0] == ProgressFrame::kMarker) HandleProgressFrame(station, ch);
    else if (channel.probeCountdown > 0) HandleProbeReply(station, ch);
    else HandleIdentityReply(station, ch);
}

// No step waits for it: a frame that is not the expected answer to a command sent after
// a step ended is noted in the panel; it changes no gauge, count or result.
void DropFrameWithoutStep(Station& station, int ch, std::uint8_t decodeResult) {
    ProgrammerChannel& channel = station.channels[ch];
    if (decodeResult == kDecodeOk && channel.answerAfterStepDue) {
        channel.answerAfterStepDue = false;
        return;
    }
    AddChannelNote(station, ch, decodeResult == kDecodeOk ? "Reply with no step running, dropped"
                                                       : "Damaged frame with no step running, dropped");
}

// Takes the cut frame's bytes (and what was skipped before it) out of the buffer, so
// nothing a handler does to the buffer can make the loop cut them again.
void DropConsumed(ProgrammerChannel& channel, std::size_t consumed) {
    const std::size_t tail = channel.rxCount - consumed;
    if (tail > 0) std::memmove(channel.rxBuffer.data(), channel.rxBuffer.data() + consumed, tail);
    channel.rxCount = static_cast<std::uint16_t>(tail);
}

// Cuts and routes every complete frame, each taken out of the buffer before it is routed.
// A handler may write (and fail, emptying the buffer), or open a modal box in which more
// data arrives: such a nested data event only appends, and this loop goes on from what
// the buffer holds then.
void ConsumeFrames(Station& station, int ch) {
    ProgrammerChannel& channel = station.channels[ch];
    if (channel.routingFrames) return;
    channel.routingFrames = true;
    for (;;) {
        // A step waiting on the operator's answer takes no frame meanwhile.
        if (channel.awaitingOperator) break;
        std::size_t consumed = 0;
        if (!CutRawFrame(channel, consumed)) break;
        NoteFrameCut(channel, consumed);
        const std::uint8_t result = DecodeRawFrame(channel);
        // What is no frame may lie between two frames: a stray 0xC0, or bytes lost inside a
        // frame, pair a closing delimiter with the next opener. Its closing 0xC0 stays to
        // open the next frame; taken, every later frame would be cut between its
        // delimiters and lost until a command empties the buffer, and a programmer working
        // by itself gets none: its chips' reports would all be lost.
        if (result != kDecodeOk) --consumed;
        DropConsumed(channel, consumed);
        if (result != kDecodeOk && RawFrameIsTrailerOnly(RawFrame(channel))) continue;
        if (result != kDecodeOk) LoseRangeNumbering(channel);  // it may have been a box's own report
        if (channel.identified) HandleChannelFrame(station, ch, result);
        else RouteSearchingFrame(station, ch, result);
    }
    channel.routingFrames = false;
}

// A full buffer without a complete frame: keep the newest bytes from the last 0xC0 that
// can still open a frame, drop the rest.
void MakeRoom(ProgrammerChannel& channel) {
    const auto begin = channel.rxBuffer.begin();
    const auto end = begin + channel.rxCount;
    const auto lastDelimiter = std::find(std::make_reverse_iterator(end), std::make_reverse_iterator(begin),
                                         LinkFrame::kDelimiter);
    const std::size_t keepFrom =
        lastDelimiter == std::make_reverse_iterator(begin) ? channel.rxCount
                                                           : static_cast<std::size_t>(lastDelimiter.base() - 1 - begin);
    LoseRangeNumbering(channel);  // bytes are dropped either way
    if (keepFrom == 0) {  // one frame fills the buffer and can never close inside it
        channel.rxCount = 0;
        return;
    }
    std::memmove(channel.rxBuffer.data(), channel.rxBuffer.data() + keepFrom, channel.rxCount - keepFrom);
    channel.rxCount = static_cast<std::uint16_t>(channel.rxCount - keepFrom);
}

}  // namespace

void ReceivePortData(Station& station, int ch, const std::uint8_t* bytes, std::size_t count) {
    ProgrammerChannel& channel = station.channels[ch];
    NoteDataArrived(station, ch);
    // Data keeps a step alive for at least this long, but never shortens a longer
    // allowance (an erase that reports progress as it starts keeps its 20 s).
    channel.replyCountdown = std::max(channel.replyCountdown, kCountdownAfterData);
    while (count > 0) {
        if (channel.rxCount == channel.rxBuffer.size()) MakeRoom(channel);
        const std::size_t room = channel.rxBuffer.size() - channel.rxCount;
        const std::size_t n = std::min(count, room);
        std::memcpy(channel.rxBuffer.data() + channel.rxCount, bytes, n);
        channel.rxCount = static_cast<std::uint16_t>(channel.rxCount + n);
        NoteBytesAppended(channel, n);
        bytes += n;
        count -= n;
        ConsumeFrames(station, ch);
    }
}

bool CutRawFrame(ProgrammerChannel& channel, std::size_t& position) {
    return CutRawFrame(std::span<const std::uint8_t>(channel.rxBuffer.data(), channel.rxCount), position,
                       std::span<std::uint8_t>(channel.rawFrame), channel.rawLength);
}

void HandleChannelFrame(Station& station, int ch, std::uint8_t result) {
    ProgrammerChannel& channel = station.channels[ch];
    const bool progress = result == kDecodeOk && channel.frameBuffer[0] == ProgressFrame::kMarker;
    if (progress) {
        HandleProgressFrame(station, ch);
        return;
    }
    if (!channel.busy) {
        DropFrameWithoutStep(station, ch, result);
        return;
    }
    if (result != kDecodeOk) {
        ReportStatus(station, ch, result);
        return;
    }
    if (!TakeReply(station, ch)) return;
    DispatchReply(station, ch, CheckReply(channel.frameBuffer.data(), channel.frameLength));
}

void DispatchReply(Station& station, int ch, std::uint8_t status) {
    ProgrammerChannel& channel = station.channels[ch];
    if (ReplyHandler handler = station.replyHandlers[channel.state]) handler(station, ch, status);
    else if (channel.busy) ReportStatus(station, ch, kDecodeBadFrame);  // a step nobody can finish still ends
}

void BeginChannelOperation(Station& station, int ch, int timeout, int gaugeMaximum) {
    ProgrammerChannel& channel = station.channels[ch];
    const bool continuing = channel.busy;
    if (!continuing) {
        // A new command: a number from the last one is not this chip's.
        channel.serialNumber.reset();
        channel.serialNumberWritten = false;
        channel.chipUid.reset();
        channel.commandStartedUs = station.clock().monotonicMicroseconds();
    }
    channel.busy = true;
    channel.answerAfterStepDue = false;
    channel.lastStatus = 0;
    channel.lastTimedOut = false;
    channel.lastAbandoned = false;
    channel.lastOutOfStep = false;
    // The program step starts the blocks' part afresh: a blank check's or an erase's time
    // before it is the whole chip's, no block's. The main verify does too: its answers
    // carry data, for which no late status of the steps before it can pass.
    const bool freshMeasure = channel.state == kStateProgram || channel.state == kStateVerify;
    BeginStepWatch(channel, continuing && !freshMeasure);
    channel.blockIndex = 0;
    channel.blockEnd = static_cast<std::uint16_t>(gaugeMaximum);
    channel.timedGauge = timeout != 0;
    channel.replyCountdown = static_cast<std::uint16_t>(timeout != 0 ? timeout : kDefaultCountdown);
    ChannelBar& gauge = channel.bar;
    gauge.setMaximum(timeout != 0 ? timeout : gaugeMaximum);
    gauge.setProgress(2);
    gauge.setColor(GaugeColor::Blue);
    ShowStepStarted(station, ch, continuing);
}

void EndChannelOperation(Station& station, int ch, bool failed) {
    EndChannelOperation(station, ch, failed ? StepEnd::Failed : StepEnd::Passed);
}

void EndChannelOperation(Station& station, int ch, StepEnd end, const std::string& verdictLine) {
    ProgrammerChannel& channel = station.channels[ch];
    const bool failed = end != StepEnd::Passed;
    // A read of the main flash that did not complete leaves the image as it was.
    if (channel.state == kStateReadMain && failed) DropReadBack(station, ch);
    // A box whose firmware upgrade did not complete runs no chips, and takes the file again.
    if (channel.state == kStateFirmwareUpgrade && failed) {
        channel.upgrading = false;
        channel.identified = false;
        channel.awaitingSearch = true;
    }
    channel.busy = false;
    ForgetStep(channel);
    channel.state = kStateIdle;
    channel.replyCountdown = 0;
    channel.chainedStep = false;
    channel.readsChipUid = false;
    channel.lastStepFailed = failed;
    channel.lastAbandoned = end == StepEnd::Abandoned || end == StepEnd::ProgrammerGone;
    ChannelBar& gauge = channel.bar;
    gauge.setColor(failed ? GaugeColor::Red : GaugeColor::Blue);
    gauge.setProgress(gauge.maximum());
    if (!verdictLine.empty()) AddChannelMessage(station, ch, verdictLine);
    const ChipOutcome& outcome = FillStepOutcome(station, ch, end);
    CountOutcome(station, outcome);
    ShowOutcome(station, outcome);
    station.reports().chipEnded(outcome);
}

}  // namespace tavrel
