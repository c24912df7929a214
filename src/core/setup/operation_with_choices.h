#pragma once
// Starting an operation with the programming settings gathered from the operator's
// choices: what the window's buttons and the command line's words both do before the
// engine's StartOperation.

#include <functional>

#include "engine/operation.h"
#include "engine/station.h"
#include "setup/settings_choices.h"

namespace tavrel {

// A whole read gathers before the checks, as it always has; the operations that read the
// settings gather after them; a download with serial numbers on gives each box the numbers
// the range choice says. Channel 1's own reads leave a running step alone. `gathered` runs
// after each gathering (the window shows the choices again, a count limit of 0 unticked).
// Throws SerialTextError when a serial-number text is not an integer, ConvertError when the
// range is not; nothing has started then.
void StartWithChoices(Station& station, Operation operation, SettingsChoices& choices,
                      const std::function<void()>& gathered = {});

}  // namespace tavrel
