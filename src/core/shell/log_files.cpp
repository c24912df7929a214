#include "shell/log_files.h"

#include "shell/app.h"

namespace tavrel {

// Log configuration and log files land with the production run; until then the
// start-up and shutdown sequences call these as no-ops.
void ReadLogConfiguration(App&) {}
void WriteExitLog(App&) {}

}  // namespace tavrel
