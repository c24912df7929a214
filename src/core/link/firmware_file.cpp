#include "link/firmware_file.h"

#include "shell/app.h"

namespace tavrel {

// Validation of the firmware file lands with the firmware upgrade; until then a file
// that is present is not yet trusted.
void LoadFirmwareFile(App& app, const std::string&) { app.state.firmwareFileValid = false; }

}  // namespace tavrel
