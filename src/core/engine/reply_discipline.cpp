#include "engine/reply_discipline.h"

#include <algorithm>

#include "codec/frame_codec.h"
#include "engine/receive_path.h"
#include "engine/station.h"
#include "engine/status_report.h"

namespace tavrel {
namespace {

constexpr const char* kOutOfStep = "Line out of step: a reply came when none was due";

std::uint64_t Now(const Station& station) { return station.clock().monotonicMicroseconds(); }

// Why the reply is not the answer due; nullptr when it is.
const char* WhyNotTheAnswer(const ProgrammerChannel& channel) {
    const ReplyWatch& watch = channel.watch;
    if (watch.verdictWhenQuiet) return "a reply after the step's last";
    if (!watch.replyDue) return "a reply where none was due";
    if (watch.frameStale) return "a reply that came before its command was written";
    if (watch.wireTimed &&
        watch.dataAtUs < watch.writtenAtUs + LeastWireMicroseconds(watch.commandBytes, channel.rawLength))
        return "a reply sooner than the line can carry its command and itself";
    return nullptr;
}

void EndOutOfStep(Station& station, int ch, const char* why) {
    ProgrammerChannel& channel = station.channels[ch];
    AddChannelNote(station, ch, std::string("Out of step: ") + why + ".");
    channel.lastStatus.reset();
    channel.lastOutOfStep = true;
    channel.lastMessage = kOutOfStep;
    EndChannelOperation(station, ch, StepEnd::Failed, kOutOfStep);
}

}  // namespace

std::uint64_t LeastWireMicroseconds(std::size_t commandBytes, std::size_t replyBytes) {
    return (static_cast<std::uint64_t>(commandBytes) * 11 + static_cast<std::uint64_t>(replyBytes) * 10) * 49 / 50;
}

std::uint64_t NominalWireMicroseconds(std::size_t commandBytes, std::size_t replyBytes) {
    return static_cast<std::uint64_t>(commandBytes + replyBytes) * 11;
}

std::uint64_t QuietBeforeVerdictUs(const ProgrammerChannel& channel) {
    const ReplyWatch& watch = channel.watch;
    // The last frame's trailer may wait in the buffer; a new frame shows by its opener.
    const auto received = channel.rxBuffer.begin();
    const bool replyUnderWay = std::find(received, received + channel.rxCount, LinkFrame::kDelimiter) != received + channel.rxCount;
    return std::max(watch.slowestAnswerUs, watch.earlierStepsAnswerUs) + kQuietMarginUs +
           (replyUnderWay ? NominalWireMicroseconds(0, watch.lastReplyBytes) : 0);
}

void NoteCommandWritten(Station& station, int ch, std::size_t wireBytes) {
    ProgrammerChannel& channel = station.channels[ch];
    ReplyWatch& watch = channel.watch;
    watch.replyDue = true;
    watch.receivedBeforeWrite = watch.receivedBytes;
    watch.wireTimed = channel.port && channel.port->timedByWire();
    watch.writtenAtUs = Now(station);
    // The box answers once the closing 0xC0 is in; the trailer follows it on the wire.
    watch.commandBytes = wireBytes > LinkFrame::kTrailerLength ? wireBytes - LinkFrame::kTrailerLength : wireBytes;
}

void NoteDataArrived(Station& station, int ch) { station.channels[ch].watch.dataAtUs = Now(station); }

void NoteBytesAppended(ProgrammerChannel& channel, std::size_t count) { channel.watch.receivedBytes += count; }

void NoteFrameCut(ProgrammerChannel& channel, std::size_t end) {
    ReplyWatch& watch = channel.watch;
    const std::uint64_t closedAt = watch.receivedBytes - channel.rxCount + (end - 1);
    watch.frameStale = closedAt < watch.receivedBeforeWrite;
}

bool TakeReply(Station& station, int ch) {
    ProgrammerChannel& channel = station.channels[ch];
    if (const char* why = WhyNotTheAnswer(channel)) {
        EndOutOfStep(station, ch, why);
        return false;
    }
    ReplyWatch& watch = channel.watch;
    watch.replyDue = false;
    watch.lastReplyAtUs = watch.dataAtUs;
    watch.lastReplyBytes = channel.rawLength;
    // The box's own time: what the answer took beyond the wire; on a line that carried it
    // faster than a wire could (a pseudo-terminal), all of it.
    const std::uint64_t took = watch.dataAtUs - std::min(watch.dataAtUs, watch.writtenAtUs);
    const std::uint64_t wire = NominalWireMicroseconds(watch.commandBytes, channel.rawLength);
    const bool noWire = took < LeastWireMicroseconds(watch.commandBytes, channel.rawLength);
    const std::uint64_t own = noWire ? took : took > wire ? took - wire : 0;
    watch.slowestAnswerUs = std::max(watch.slowestAnswerUs, own);
    return true;
}

void GiveVerdictWhenQuiet(Station& station, int ch, VerdictStep verdict) {
    station.channels[ch].watch.verdictWhenQuiet = verdict;
}

bool AwaitingQuietLine(Station& station, int ch) {
    ProgrammerChannel& channel = station.channels[ch];
    ReplyWatch& watch = channel.watch;
    if (!watch.verdictWhenQuiet) return false;
    // A line that dropped meanwhile may have taken the reply the quiet wait was for: no
    // verdict from it; the step ends as any step whose programmer went away.
    if (!channel.identified || !channel.port || !channel.port->isOpen()) {
        watch.verdictWhenQuiet = nullptr;
        return false;
    }
    if (Now(station) - watch.lastReplyAtUs < QuietBeforeVerdictUs(channel)) return true;
    const VerdictStep verdict = watch.verdictWhenQuiet;
    watch.verdictWhenQuiet = nullptr;
    verdict(station, ch);
    return false;
}

void BeginStepWatch(ProgrammerChannel& channel, bool sameCommand) {
    ReplyWatch& watch = channel.watch;
    watch.earlierStepsAnswerUs = sameCommand ? std::max(watch.earlierStepsAnswerUs, watch.slowestAnswerUs) : 0;
    watch.slowestAnswerUs = 0;
}

void ForgetStep(ProgrammerChannel& channel) {
    channel.watch.replyDue = false;
    channel.watch.verdictWhenQuiet = nullptr;
}

}  // namespace tavrel
