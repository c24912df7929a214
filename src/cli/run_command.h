#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace tavrel::cli {

// "run": one command of the main window on every ready programmer, headless, waiting
// until every started channel has ended. Exit 0 when all passed, 1 when any failed or
// timed out (or the command could not start), 2 on a usage error, 3 when no programmer
// was found.
int RunRunCommand(const std::vector<std::string>& args, std::FILE* out);

extern const char* const kRunCommandUsage;

}  // namespace tavrel::cli
