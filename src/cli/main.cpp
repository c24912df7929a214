// tavrel200-cli: the same core as the desktop application, without windows.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "file_commands.h"
#include "parts_command.h"
#include "ports_command.h"
#include "run_command.h"

namespace {

constexpr const char* kUsage =
    "usage: tavrel200-cli COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  parts      list the catalogue: family, index, \"name\", flash KiB, data-area bytes\n"
    "  ports [--json]  list the programmer ports (USB serial devices and TAVREL200_PORTS)\n"
    "             with the adapter behind each and its latency timer\n"
    "  version    print the program's version\n"
    "  help       print this text\n";

void PrintUsage(std::FILE* to) {
    std::fputs(kUsage, to);
    std::fputs(tavrel::cli::kFileCommandsUsage, to);
    std::fputs(tavrel::cli::kRunCommandUsage, to);
    std::fputs("\nexit codes: 0 success, 1 file or data error, 2 usage error (run: 3 no programmer)\n", to);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "help") == 0 || std::strcmp(command, "--help") == 0) {
        PrintUsage(stdout);
        return 0;
    }
    if (std::strcmp(command, "version") == 0 || std::strcmp(command, "--version") == 0) {
        std::printf("tavrel200-cli %s\n", TAVREL_VERSION);
        return 0;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    // "COMMAND --help" prints the usage of that command.
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        if (std::strcmp(command, "run") == 0) std::fputs(tavrel::cli::kRunCommandUsage, stdout);
        else if (std::strcmp(command, "convert") == 0 || std::strcmp(command, "project") == 0)
            std::fputs(tavrel::cli::kFileCommandsUsage, stdout);
        else PrintUsage(stdout);
        return 0;
    }
    if (std::strcmp(command, "parts") == 0 && args.empty()) return tavrel::cli::RunPartsCommand(stdout);
    if (std::strcmp(command, "ports") == 0) return tavrel::cli::RunPortsCommand(args, stdout);
    if (std::strcmp(command, "run") == 0) return tavrel::cli::RunRunCommand(args, stdout);
    if (std::strcmp(command, "convert") == 0) return tavrel::cli::RunConvertCommand(args, stdout);
    if (std::strcmp(command, "project") == 0) return tavrel::cli::RunProjectCommand(args, stdout);
    std::fprintf(stderr, "tavrel200-cli: unknown command or arguments: '%s'\n", command);
    PrintUsage(stderr);
    return 2;
}
