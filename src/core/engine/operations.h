#pragma once
// The chains of commands each operation runs on one channel, driven by its replies: the
// starters, and the reply handler of every channel state.

#include <string>

#include "engine/receive_path.h"

namespace tavrel {

class Station;
struct ProgrammerChannel;

// Channel states the operations wait in.
enum OperationState : std::uint8_t {
    kStateConfigDownload = 0,
    kStateMainDownload = 3,
    kStateNvmDownload = 5,
    kStateBlankCheck = 16,
    kStateErase = 19,
    kStateProgram = 21,
    kStateNvmWrite = 23,
    kStateVerify = 25,
    kStateNvmVerify = 27,
    kStateOptionWrite = 29,
    kStateReadMain = 32,
    kStateReadOption = 37,
    kStateReadChipId = 38,
    kStateReadMemory = 53,
};

// An automatic sequence's chip whose UID cannot be read fails with this and the reason.
inline constexpr const char* kChipUidNotRead = "Chip UID not read: ";
inline constexpr const char* kChipUidNotAnswered = "Chip UID not read: no answer in time";
// The channel's automatic sequence is reading its chip's UID.
bool ReadingSequenceChipUid(const ProgrammerChannel& channel);

void StartDownload(Station& station, int channel);
void StartMainDownload(Station& station, int channel);
void StartNvmDownload(Station& station, int channel);
void StartAutoSequence(Station& station, int channel);
void StartBlankCheck(Station& station, int channel);
void StartErase(Station& station, int channel, const std::string& text);
void StartProgram(Station& station, int channel, const std::string& text);
void StartNvmWrite(Station& station, int channel);
void StartVerify(Station& station, int channel);
void StartNvmVerify(Station& station, int channel);
void StartOptionWrite(Station& station, int channel);
void StartReadMain(Station& station, int channel);

// Puts the handler of every operation state into the table.
void RegisterOperationHandlers(ReplyHandlerTable& handlers);

}  // namespace tavrel
