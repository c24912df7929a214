#pragma once
// The settings controls of the main window and the record they are gathered into
// before every command.

#include <cstdint>

#include "setup/settings_choices.h"

namespace tavrel {

class App;
class MainForm;

// The choices the window's controls show, by their names.
SettingsChoices ChoicesShown(const MainForm& main);
// Puts choices into the controls, their handlers running for those that change; the
// decimal box changes without showing the start number again (the choices carry its text).
void ShowChoices(App& app, const SettingsChoices& choices);

// Reads the controls into ProgrammingSettings (the setup's GatherSettings over the
// choices they show). Throws ConvertError when a serial-number text is not an integer,
// the field taking the focus; the fields gathered before it keep their new values.
void GatherProgrammingSettings(App& app);
// Writes ProgrammingSettings back into the controls (after a project load), as the
// setup's ShowSettings shows them.
// projectFlags bit 0 is the decimal display of the serial number.
void ShowProgrammingSettings(App& app, std::uint8_t projectFlags);

void ChkBoxAutoClick(App& app);
void CheckBoxCtrlClick(App& app);

}  // namespace tavrel
