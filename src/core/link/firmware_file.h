#pragma once
#include <string>

namespace tavrel {

class App;

// Reads and validates the programmers' firmware file; sets firmwareFileValid.
void LoadFirmwareFile(App& app, const std::string& path);

}  // namespace tavrel
