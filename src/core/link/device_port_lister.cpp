#include "link/device_port_lister.h"

#include <glob.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace tavrel {
namespace {

void AppendGlob(const std::string& pattern, std::vector<std::string>& out) {
    glob_t matches{};
    if (::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &matches) == 0) {
        for (std::size_t i = 0; i < matches.gl_pathc; ++i) out.emplace_back(matches.gl_pathv[i]);
    }
    ::globfree(&matches);
}

}  // namespace

std::vector<std::string> ExpandPortPatterns(const std::string& colonSeparated) {
    std::vector<std::string> ports;
    std::istringstream items(colonSeparated);
    for (std::string pattern; std::getline(items, pattern, ':');)
        if (!pattern.empty()) AppendGlob(pattern, ports);
    return ports;
}

std::vector<std::string> DevicePortLister::listPorts() {
    std::vector<std::string> ports;
    AppendGlob("/dev/ttyUSB*", ports);
    AppendGlob("/dev/ttyACM*", ports);
    if (const char* extra = std::getenv("TAVREL200_PORTS")) {
        const auto more = ExpandPortPatterns(extra);
        ports.insert(ports.end(), more.begin(), more.end());
    }
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

}  // namespace tavrel
