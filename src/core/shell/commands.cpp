#include "shell/commands.h"

#include "engine/operation_start.h"
#include "engine/port_discovery.h"
#include "setup/operation_with_choices.h"
#include "shell/app.h"
#include "shell/settings_panel.h"
#include "shell/small_dialogs.h"

namespace tavrel {
namespace {

void ShowChipSetting(App& app) { app.main.ViewPageCtrl.setActivePage(app.main.ChipSett); }

// Keyboard focus off any edit field, so a typed Space does not land in a number.
void FocusButtonBar(App& app) { app.main.focus(app.main.PanelBtns); }

// What the window adds to a command: the page it shows, where the focus goes, and the
// settings gathered from its controls (a typed number that is not one ends the command and
// takes the focus).
void StartWithWindowSettings(App& app, Operation operation) {
    if (OperationTakesSettings(operation) || operation == Operation::ReadId) ShowChipSetting(app);
    if (operation == Operation::Download || operation == Operation::Auto || operation == Operation::Verify)
        FocusButtonBar(app);
    SettingsChoices choices = ChoicesShown(app.main);
    try {
        StartWithChoices(app, operation, choices, [&] { ShowChoices(app, choices); });
    } catch (const SerialTextError&) {
        GatherProgrammingSettings(app);  // focuses the field and throws again
        throw;
    }
}

}  // namespace

void StartFromWindow(App& app, Operation operation) {
    // Channel 1's own reads leave a running step alone; the read-address dialog is not
    // shown then.
    if (operation == Operation::ReadAddress) {
        if (app.channels[0].busy) return;
        RunReadAddressDialog(app);
    }
    StartWithWindowSettings(app, operation);
}

void SpdBtnDownLoadClick(App& app) { StartFromWindow(app, Operation::Download); }
void AutoSpdBtnClick(App& app) { StartFromWindow(app, Operation::Auto); }
void SpdBtnBlankChkClick(App& app) { StartFromWindow(app, Operation::BlankCheck); }
void SpdBtnEraseClick(App& app) { StartFromWindow(app, Operation::Erase); }
void SpdBtnProgClick(App& app) { StartFromWindow(app, Operation::Program); }
void SpdBtnVerifyClick(App& app) { StartFromWindow(app, Operation::Verify); }
void SpdBtnWrtOPBClick(App& app) { StartFromWindow(app, Operation::OptionWrite); }
void ReadChipMemory1Click(App& app) { StartFromWindow(app, Operation::ReadFlash); }
void ReadOptionByte1Click(App& app) { StartFromWindow(app, Operation::ReadNvm); }
void ReadMG32xxChipID1Click(App& app) { StartFromWindow(app, Operation::ReadId); }

void ReadAddress1Click(App& app) { StartFromWindow(app, Operation::ReadAddress); }

void StartOfflineProgrm1Click(App& app) { StartFromWindow(app, Operation::Offline); }

void FormKeyPress(App& app, char key, KeyFocus focus) {
    if (focus != KeyFocus::Other) return;
    // The same command as F5, records and serial state included.
    if (key == ' ' || key == '\r') app.OperationCommand(Operation::Auto)();
}

void DoFirmwareUpgrade1Click(App& app) { StartFromWindow(app, Operation::Upgrade); }

void BitBtnFindDevClick(App& app) { SearchProgrammers(app); }

}  // namespace tavrel
