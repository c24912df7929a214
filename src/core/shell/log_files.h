#pragma once
#include <string>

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
// "Config Log File": the dialog, modal; the configuration is written when it closes.
void ConfigLogFile1Click(App& app);
// Saves the whole panel to "VadOZ_<date>_<time>.log" in the program's folder.
void WritePeriodicDump(App& app);

// "<prefix><date>_<time>.log" with every '-', '/' and ':' of the date and time made '_'.
std::string LogFileName(App& app, const std::string& prefix);
// The panel's lines in GBK, each ending in CR LF.
std::string PanelText(App& app);

}  // namespace tavrel
