// tavrel200-cli: the same core as the desktop application, without windows.

#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"

int main(int argc, char** argv) {
    return tavrel::cli::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), stdout);
}
