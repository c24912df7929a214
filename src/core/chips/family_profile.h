#pragma once
#include "chips/target_chip.h"

namespace tavrel {

class App;

// Completes the chip's memory map and defaults for its family after a part has been
// confirmed, resets the option image and adapts the family-specific controls.
void ApplyFamilyProfile(App& app, ChipFamily family);
// The option bytes a CPT part starts from, as its profile sets them, in the option image
// and in the option/NVM image its view and editor show.
void ResetCptOptionBytes(App& app);

}  // namespace tavrel
