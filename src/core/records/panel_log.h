#pragma once
// The message panel kept in log files: the text as the files hold it (GBK, CR LF), their
// time-stamped names, and the periodic copy written while the programmers report totals.

#include <string>

namespace tavrel {

class Station;

// The folder the log files go to: the program's folder when writable, else the per-user
// data folder (made when missing); ends with '/'.
std::string ResolveExeDirectory(const std::string& programPath);
// The per-user data folder, ending with '/'.
std::string PerUserDataFolder();

// prefix + the date and time of now, with '-', '/' and ':' made '_', + ".log".
std::string LogFileName(const Station& station, const std::string& prefix);
// Every panel line, each ended by CR LF, in GBK.
std::string PanelText(const Station& station);
// A copy of the panel beside the program (VadOZ_<stamp>.log); a failed write is told.
void WritePeriodicDump(Station& station);

}  // namespace tavrel
