// tavrel200-cli: the same core as the desktop application, without windows.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"

int main(int argc, char** argv) {
    // A file-size limit then fails the write, which is said (and a record row cut back),
    // rather than killing the program in the middle of a row.
    std::signal(SIGXFSZ, SIG_IGN);
    return tavrel::cli::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), stdout);
}
