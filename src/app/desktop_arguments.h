#pragma once
// The desktop program's command line: its options, checked before any window opens.

#include <string>
#include <vector>

#include "shell/station_records.h"

namespace tavrel::gui {

struct DesktopArguments {
    enum class Action { Open, Help, Version, Refuse };
    Action action = Action::Open;
    std::string refusal;                  // Refuse: why, one line without the program's name
    int simulatedProgrammers = 0;         // --simulate N (1 to 8); 0: real programmers only
    bool showStation = false;             // --station-view
    std::vector<std::string> projects;    // the project to load at start-up: none or one
    StationRecordFiles recordFiles;       // --record, --serial-state, --db, --serial-pool
    StationRowOrigin rowOrigin;           // --station, --operator, --lot
};

// The arguments after the program's name, once Qt has taken its own (-platform, ...).
// A "--" ends the options, so a project's name may start with a dash.
DesktopArguments ParseDesktopArguments(const std::vector<std::string>& arguments);

std::string DesktopUsage();
std::string DesktopVersion();

}  // namespace tavrel::gui
