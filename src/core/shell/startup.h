#pragma once
#include <string>
#include <vector>

#include "codec/firmware_file.h"
#include "records/panel_log.h"  // ResolveExeDirectory

namespace tavrel {

class App;

struct StartupContext {
    std::string programPath;             // the program's own file
    std::vector<std::string> arguments;  // command-line arguments after the program name
    std::string workingDirectory;        // where the firmware file is looked for
};

// The main window was shown: runs the start-up sequence once.
void FormShow(App& app, const StartupContext& context);
void ApplyStartupDefaults(App& app);
// The deferred first device search, about 100 ms after start-up.
void Timer2Timer(App& app);
// "退出": closes the ports, then the window.
void SpdBtnExitClick(App& app);
// The window is closing, by any means: closes the ports and writes the exit log. False
// when the operator's own log file could not be replaced: the window then stays open.
bool FormClose(App& app);

}  // namespace tavrel
