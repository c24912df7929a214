// tavrel200-cli: the same core as the desktop application, without windows.

#include <cstdio>
#include <cstring>

#include "parts_command.h"

namespace {

constexpr const char* kUsage =
    "usage: tavrel200-cli COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  parts      list the catalogue: family, index, \"name\", flash KiB, data-area bytes\n"
    "  version    print the program's version\n"
    "  help       print this text\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "help") == 0 || std::strcmp(command, "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (std::strcmp(command, "version") == 0 || std::strcmp(command, "--version") == 0) {
        std::printf("tavrel200-cli %s\n", TAVREL_VERSION);
        return 0;
    }
    if (std::strcmp(command, "parts") == 0 && argc == 2) return tavrel::cli::RunPartsCommand(stdout);
    std::fprintf(stderr, "tavrel200-cli: unknown command or arguments: '%s'\n%s", command, kUsage);
    return 2;
}
