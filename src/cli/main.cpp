// tavrel200-cli: the same core as the desktop application, without windows.

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "usage: tavrel200-cli COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  version    print the program's version\n"
    "  help       print this text\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (std::strcmp(argv[1], "version") == 0 || std::strcmp(argv[1], "--version") == 0) {
        std::printf("tavrel200-cli %s\n", TAVREL_VERSION);
        return 0;
    }
    std::fprintf(stderr, "tavrel200-cli: unknown command '%s'\n%s", argv[1], kUsage);
    return 2;
}
