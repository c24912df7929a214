#pragma once
// The chains of commands each operation runs on one channel, driven by its replies: the
// starters, and the reply handler of every channel state.

#include <string>

#include "engine/receive_path.h"

namespace tavrel {

class App;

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

void StartDownload(App& app, int channel);
void StartMainDownload(App& app, int channel);
void StartNvmDownload(App& app, int channel);
void StartAutoSequence(App& app, int channel);
void StartBlankCheck(App& app, int channel);
void StartErase(App& app, int channel, const std::string& text);
void StartProgram(App& app, int channel, const std::string& text);
void StartNvmWrite(App& app, int channel);
void StartVerify(App& app, int channel);
void StartNvmVerify(App& app, int channel);
void StartOptionWrite(App& app, int channel);
void StartReadMain(App& app, int channel);

// Puts the handler of every operation state into the table.
void RegisterOperationHandlers(ReplyHandlerTable& handlers);

}  // namespace tavrel
