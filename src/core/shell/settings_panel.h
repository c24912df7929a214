#pragma once
// The settings controls of the main window and the record they are gathered into
// before every command.

#include <cstdint>

namespace tavrel {

class App;

// Reads the controls into ProgrammingSettings. Throws ConvertError when a serial-number
// text is not an integer; the fields gathered before it keep their new values.
void GatherProgrammingSettings(App& app);
// Writes ProgrammingSettings back into the controls (after a project load).
// projectFlags bit 0 is the decimal display of the serial number.
void ShowProgrammingSettings(App& app, std::uint8_t projectFlags);

void ChkBoxAutoClick(App& app);
void CheckBoxCtrlClick(App& app);

}  // namespace tavrel
