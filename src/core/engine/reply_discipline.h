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
// wire it comes right behind (the duplicate could pass for the answer only once the wire
// had carried the command and a reply), late by the box's own time for the command and
// its adapter's delivery. That time is measured on the replies of the step and of the
// steps of its command before it (the program and the main verify start afresh): what each took
// beyond the wire time of its command and itself (on a line faster than any wire, all
// of it). The wait is the longest of them and a margin for a USB adapter's 1 ms latency
// timer and the host's scheduling. A real reply that started within that time still
// needs its own wire time behind the duplicate that held the line (some 45 ms for a 4 KB
// read answer): while a frame not yet whole (its opener) waits in the receive buffer, the wait
// takes that time in too (on every line: a pseudo-terminal may carry one at its baud
// rate). The verdict comes at the first 10 ms supervision tick after it.
inline constexpr std::uint64_t kQuietMarginUs = 3'000;
std::uint64_t QuietBeforeVerdictUs(const ProgrammerChannel& channel);

// Wire time at 1,000,000 baud: the host sends 11 bits a byte (start, 8 data, 2 stop). The
// least a box can take: its bytes counted at 10 (one stop bit), both less 2 % for the
// line's clock. The nominal: 11 bits a byte both ways.
std::uint64_t LeastWireMicroseconds(std::size_t commandBytes, std::size_t replyBytes);
std::uint64_t NominalWireMicroseconds(std::size_t commandBytes, std::size_t replyBytes);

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
    std::size_t lastReplyBytes = 0;  // the step's last reply on the wire, delimiters included
    std::uint64_t slowestAnswerUs = 0;  // the box's own time for a command, the most this step
    std::uint64_t earlierStepsAnswerUs = 0;  // the most in the command's steps before this one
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

// A step begins: its box's answer times are measured anew. A step that goes on with the
// same command keeps what its earlier steps measured: a duplicate taken for the last
// answer before it makes the real one this step's first, and a step of one reply would
// then know the box's time only from that shifted reply.
void BeginStepWatch(ProgrammerChannel& channel, bool sameCommand);
// The step ended: no reply is due to it any more.
void ForgetStep(ProgrammerChannel& channel);

}  // namespace tavrel
