#pragma once
// The operator's commands of the main window: preconditions, settings gathered, and the
// operation started on every ready channel (or on the first channel for the reads).

#include "engine/operation.h"

namespace tavrel {

class App;

// The window's command of an operation: its page and focus, the settings gathered from its
// controls, then the engine's start. The click handlers below are these.
void StartFromWindow(App& app, Operation operation);

void SpdBtnDownLoadClick(App& app);
void AutoSpdBtnClick(App& app);
void SpdBtnBlankChkClick(App& app);
void SpdBtnEraseClick(App& app);
void SpdBtnProgClick(App& app);
void SpdBtnVerifyClick(App& app);
void SpdBtnWrtOPBClick(App& app);
void ReadChipMemory1Click(App& app);
void ReadOptionByte1Click(App& app);
void ReadMG32xxChipID1Click(App& app);
void ReadAddress1Click(App& app);
void StartOfflineProgrm1Click(App& app);
// "Do Firmware Upgrade".
void DoFirmwareUpgrade1Click(App& app);
// "查找并连接设备".
void BitBtnFindDevClick(App& app);
// Where the keyboard focus is when a key is typed: a text field and a button give Space
// and Enter their own meaning.
enum class KeyFocus { Other, TextField, Button };

// A character typed anywhere in the main window: Space and Enter start the automatic
// sequence unless the focused control has a use for them (the key still reaches it).
void FormKeyPress(App& app, char key, KeyFocus focus = KeyFocus::Other);

}  // namespace tavrel
