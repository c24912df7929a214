#pragma once
// Project files as the window runs them: the setup's load and save with the choices the
// controls show, then what the window shows of it, and the menu commands.

#include <cstdint>
#include <string>

#include "setup/project_setup.h"

namespace tavrel {

class App;

// projectFlags from the controls as they stand.
std::uint8_t ComposeProjectFlags(App& app);

// The whole load (the setup's), then the window shows it; the result's text goes to the
// message panel.
ProjectLoad LoadProject(App& app, const std::string& path);
// The box the window shows for it: the error of a file that would not open always, the
// result's text unless the load is a quiet one.
void ShowProjectOutcome(App& app, const ProjectLoad& load);

// Saving the current setup as the menu command does once the path is chosen: needs a
// chip and a file, gathers the settings from the controls, writes the file. Returns
// whether it was written.
bool SaveProject(App& app, const std::string& path);

// Menu commands.
void SavetoProjectFile1Click(App& app);
void SpdBtnLdPrjClick(App& app);

}  // namespace tavrel
