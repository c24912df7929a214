#pragma once
// The command line of tavrel200-cli: every subcommand's arguments parsed in one place,
// then the command run with them.

#include <cstdio>
#include <string>
#include <vector>

namespace tavrel::cli {

// words: the arguments after the program's name. Help, version and the commands' output
// go to out; what is wrong with the arguments goes to standard error with exit code 2.
int RunCommandLine(const std::vector<std::string>& words, std::FILE* out);

}  // namespace tavrel::cli
