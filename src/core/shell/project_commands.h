#pragma once
// Project files of the current setup: saving it, loading one back into the chip, the
// settings and the images, and the menu commands.

#include <cstdint>
#include <string>
#include <vector>

#include "chips/target_chip.h"
#include "images/memory_images.h"
#include "images/project_file.h"

namespace tavrel {

class App;

// The bytes of a project of the current setup, and the file written from them.
std::string ComposeProjectFile(App& app, std::uint8_t modelCode, std::uint8_t projectFlags);
bool WriteProjectFile(App& app, const std::string& path, std::uint8_t modelCode, std::uint8_t projectFlags,
                      std::string& error);

// projectFlags from the controls as they stand.
std::uint8_t ComposeProjectFlags(App& app);
// Takes the stand-alone record's fields back into the chip, settings and checksums.
void ApplyConfigRecord(App& app);

// What a project load did: the reading's result (kProjectOk only when it was applied),
// and the text the operator is told.
struct ProjectLoad {
    bool opened = false;
    int result = kProjectNotDunmor;
    std::string message;  // the result's text, or why the file could not be opened
};

// The whole load; the result's text goes to the message panel.
ProjectLoad LoadProject(App& app, const std::string& path);
// The box the window shows for it: the error of a file that would not open always, the
// result's text unless the load is a quiet one.
void ShowProjectOutcome(App& app, const ProjectLoad& load);

// The option bytes the project's stand-alone record carries, back into the option image
// (and, for CPT parts, the option/NVM image the option view and editor work on).
void RestoreProjectOptionBytes(App& app);

// Saving the current setup as the menu command does once the path is chosen: needs a
// chip and a file, gathers the settings, writes the file. Returns whether it was written.
bool SaveProject(App& app, const std::string& path);

// Menu commands.
void SavetoProjectFile1Click(App& app);
void SpdBtnLdPrjClick(App& app);

}  // namespace tavrel
