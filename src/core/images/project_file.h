#pragma once
#include <string>

namespace tavrel {

class App;

// Loads a project file into the chip, settings and images. Returns false when the file
// could not be opened at all (the error has been shown).
bool LoadProject(App& app, const std::string& path);

}  // namespace tavrel
