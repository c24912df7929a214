#pragma once
// The target part a station is set up for, chosen without the chooser: the catalogue
// entry, the family's memory map and defaults, the option image as the family starts
// it, and the choices the window shows for the family.

#include <string>

#include "chips/target_chip.h"
#include "engine/station.h"
#include "setup/settings_choices.h"

namespace tavrel {

// What a station starts from before a part is chosen: no part, no file, the FG defaults
// of the chip record, all settings flags clear.
void ApplyStationDefaults(Station& station);

// The family's row applied to the chosen part: memory map, settings defaults, option
// image, and the family's default choices (supply level, option write, no watchdog where
// the family or variant has none).
void ApplyPartProfile(Station& station, SettingsChoices& choices, ChipFamily family);

// What a change of the chosen part does once a part is confirmed: the loaded file no
// longer fits, the NVM and protection choices start off, the panel names the part, and
// the family's row applies. Nothing when no part is confirmed.
void TakeChosenPart(Station& station, SettingsChoices& choices);

// Chooses the part by its catalogue name (a trailing blank may be left out), as
// confirming it in the chooser does; false when the catalogue has no such part.
bool ChoosePartNamed(Station& station, SettingsChoices& choices, const std::string& name);

}  // namespace tavrel
