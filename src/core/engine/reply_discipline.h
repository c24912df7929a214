#pragma once
// A reply names nothing of the command it answers (its bytes 3-5 mean nothing to the
// host), so each reply is held to what the host knows of the exchange: it is taken only
// while one is due, only when its bytes came after the command was written, and, on a
// line timed by its wire, only once the wire could have carried the command and the
// reply. Any other reply puts the step out of step: it fails, never passes. A verdict
// waits until the line has stayed quiet a while after the step's last reply, where a
// reply shifted by a duplicate would still show.

#include <cstddef>
#include <cstdint>

namespace tavrel {

class Station;
struct ProgrammerChannel;

// What a verdict does once the line has stayed quiet.
using VerdictStep = void (*)(Station& station, int channel);

// How long the line must stay quiet after a step's last reply before its verdict. A
// duplicate that was taken for the last reply leaves the real one still to come: on a
// wire it comes right behind (the box answers the command it has received, and the
// duplicate could only pass as its answer once the wire had carried both), held by the
// box's time for the command and by a USB adapter's latency timer (16 ms by default).
// The verdict comes at the first 10 ms supervision tick after this.
inline constexpr std::uint64_t kQuietBeforeVerdictUs = 20'000;

// Wire time at 1,000,000 baud: the host sends 11 bits a byte (start, 8 data, 2 stop); a
// box is counted at 10 (one stop bit), and both with 2 % for the line's clock.
std::uint64_t LeastWireMicroseconds(std::size_t commandBytes, std::size_t replyBytes);

struct ReplyWatch {
    bool replyDue = false;         // a command was written and its reply is not yet taken
    bool frameStale = false;       // the frame being routed was whole before the last write
    bool wireTimed = false;        // the port's replies take their wire time
    // Bytes ever appended to the receive buffer, and how many of them came before the last
    // write. The buffer always holds the newest of them, however much was dropped.
    std::uint64_t receivedBytes = 0;
    std::uint64_t receivedBeforeWrite = 0;
    std::uint64_t writtenAtUs = 0;
    std::size_t commandBytes = 0;  // the last command's bytes on the wire, up to its closing 0xC0
    std::uint64_t dataAtUs = 0;    // when the bytes being routed arrived
    std::uint64_t lastReplyAtUs = 0;
    VerdictStep verdictWhenQuiet = nullptr;  // set while a verdict waits for a quiet line
};

// A command of wireBytes (trailer included) goes out now.
void NoteCommandWritten(Station& station, int channel, std::size_t wireBytes);
// Bytes arrive now.
void NoteDataArrived(Station& station, int channel);
// count bytes were appended to the receive buffer.
void NoteBytesAppended(ProgrammerChannel& channel, std::size_t count);
// A frame was cut from the buffer's start up to position end (its closing 0xC0 at end - 1).
void NoteFrameCut(ProgrammerChannel& channel, std::size_t end);

// A reply for the channel's running step arrived: true when it is the answer due; false
// when the step was out of step, which has then ended it.
bool TakeReply(Station& station, int channel);

// The step's last reply is in: the verdict runs once the line has been quiet long enough.
void GiveVerdictWhenQuiet(Station& station, int channel, VerdictStep verdict);
// Every tick: a verdict whose quiet wait is over runs; true while the channel waits.
bool AwaitingQuietLine(Station& station, int channel);

// The step ended: no reply is due to it any more.
void ForgetStep(ProgrammerChannel& channel);

}  // namespace tavrel
