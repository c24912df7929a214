#pragma once
// The private PostgreSQL server ctest starts for the suite (tests/support/line_server.sh):
// its socket folder comes in TAVREL_LINE_SERVER.

#include <cstdlib>
#include <string>

namespace tavrel::testing {

// The server's socket folder; empty when the suite runs without one.
inline std::string LineServerDir() {
    const char* dir = std::getenv("TAVREL_LINE_SERVER");
    return dir ? dir : "";
}

// The libpq URI of the server's database for the tests' user.
inline std::string LineServerUri(const std::string& dir) {
    return "postgresql:///postgres?host=" + dir + "&user=tavrel";
}

inline constexpr const char* kNoLineServer = "no test server: TAVREL_LINE_SERVER is not set (ctest starts one)";

}  // namespace tavrel::testing
