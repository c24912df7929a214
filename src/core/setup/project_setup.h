#pragma once
// Project files and a station: loading one into the chip, the images, the checksums and
// the settings (with the choices the window shows them as), and composing and writing
// one of the station as it stands.

#include <cstdint>
#include <string>

#include "engine/station.h"
#include "images/project_file.h"
#include "setup/object_loading.h"
#include "setup/settings_choices.h"

namespace tavrel {

// What a project load did: the reading's result (kProjectOk only when it was applied),
// the text the operator is told, and for a load applied the project's flags and the
// data-area view to show.
struct ProjectLoad {
    bool opened = false;
    int result = kProjectNotDunmor;
    std::string message;  // the result's text, or why the file could not be opened
    std::uint8_t projectFlags = 0;
    DataAreaShown dataArea = DataAreaShown::None;
};

// The whole load; the result's text goes to the message panel. The station's settings
// and the choices are what the project holds, as the window would show and gather them.
ProjectLoad LoadProject(Station& station, SettingsChoices& choices, const std::string& path);

// Takes a stand-alone record's fields back into the chip, settings and checksums; the
// two write switches stay as they were.
void ApplyConfigRecord(Station& station, const std::uint8_t* record);
// The option bytes a stand-alone record carries, into the option image (and, for CPT
// parts, the option/NVM image the option view and editor work on).
void RestoreProjectOptionBytes(Station& station, const std::uint8_t* record);

// The project flags of the station and the choices: decimal serial display, big-endian
// serial numbers, the A3 variant, the reserved flag, option write.
std::uint8_t ComposeProjectFlags(const Station& station, const SettingsChoices& choices);
// The bytes of a project of the station as it stands, and the file written from them
// (the operator is told, in a box and on the panel).
std::string ComposeProjectFile(Station& station, std::uint8_t modelCode, std::uint8_t projectFlags);
bool WriteProjectFile(Station& station, const std::string& path, std::uint8_t modelCode, std::uint8_t projectFlags,
                      std::string& error);

// A chip chosen and a file loaded: something to save; the operator is told what is missing.
bool ProjectCanBeSaved(Station& station);
// Saving the station as a project once the path is chosen: needs a chip and a file,
// gathers the settings from the choices, writes the file; each refusal is told in a box.
// Throws SerialTextError when a serial-number text does not read. Whether it was written.
bool SaveProject(Station& station, SettingsChoices& choices, const std::string& path);

}  // namespace tavrel
