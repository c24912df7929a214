#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace tavrel::cli {

// "convert" and "project create|show|export"; args are the words after the command.
int RunConvertCommand(const std::vector<std::string>& args, std::FILE* out);
int RunProjectCommand(const std::vector<std::string>& args, std::FILE* out);

extern const char* const kFileCommandsUsage;

}  // namespace tavrel::cli
