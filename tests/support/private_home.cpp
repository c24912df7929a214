// Every test process works in a home of its own, inside the build folder: what the
// program writes to the per-user folders never reaches the user's.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct PrivateHome {
    PrivateHome() {
        const std::string home = TAVREL_TEST_HOME;
        std::error_code ignored;
        std::filesystem::create_directories(home, ignored);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    }
};

const PrivateHome privateHome;

}  // namespace
