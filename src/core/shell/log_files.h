#pragma once
#include <string>

#include "records/panel_log.h"  // the panel log files the shell writes too

namespace tavrel {

class App;

// Reads GenLogX.cfg from the program's folder into the log dialog's controls, through
// their handlers. A missing or foreign file keeps the dialog's defaults.
void ReadLogConfiguration(App& app);
// Rewrites GenLogX.cfg from the log dialog's controls.
void WriteLogConfiguration(App& app);
// Copies the message panel into the exit log chosen by the log settings. False only when
// a customer file to be replaced could not be written, the case in which the main window
// ought to stay open; every other outcome lets the program end.
bool WriteExitLog(App& app);
// "Read Chip UID After Auto": the menu's tick becomes the station's setting, kept in
// GenLogX.cfg (ReadUid=1) for the next start.
void ReadUidAfterAuto1Click(App& app);
// "Config Log File": the dialog, modal; the configuration is written when it closes.
void ConfigLogFile1Click(App& app);

}  // namespace tavrel
