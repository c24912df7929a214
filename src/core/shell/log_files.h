#pragma once

namespace tavrel {

class App;

// Reads GenLogX.cfg from the program's folder into the log settings.
void ReadLogConfiguration(App& app);
// Copies the message panel into the exit log chosen by the log settings.
void WriteExitLog(App& app);

}  // namespace tavrel
