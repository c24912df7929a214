/*
 * Builds the sorted list of serial ports that can be opened right now. Glob patterns, two built in
 * and more from the environment, yield candidate paths; each is resolved to its real device,
 * checked for a live lock file, then opened briefly as a probe. Nothing is kept between calls, so
 * a listed port may be taken before its user opens it.
 */
#include "link/device_port_lister.h"

#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace tavrel {
namespace {

void AppendGlob(const std::string& pattern, std::vector<std::string>& out) {
    glob_t matches{};
    // A pattern without matches returns nonzero and adds nothing.
    if (::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &matches) == 0) {
        for (std::size_t i = 0; i < matches.gl_pathc; ++i) out.emplace_back(matches.gl_pathv[i]);
    }
    ::globfree(&matches);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Resolved(const std::string& path) {
    char resolved[PATH_MAX];
    // A path that can't be resolved stands for itself.
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Serial programs lock a port with a "LCK..name" file holding their pid.
bool LockedByLiveProcess(const std::string& name) {
    for (const char* folder : {"/var/lock/", "/run/lock/", "/tmp/"}) {
        std::ifstream lock(std::string(folder) + "LCK.." + name);
        long pid = 0;
        // Signal 0 only tests that the pid exists; EPERM means it does, under another user. A
        // missing file or a dead pid doesn't block the port.
        if (lock >> pid && pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) return true;
    }
    return false;
}

// A port another program holds is left out: it either refuses the open (exclusive mode)
// or carries a live lock file.
bool Available(const std::string& path) {
    if (LockedByLiveProcess(BaseName(path)) || LockedByLiveProcess(BaseName(Resolved(path)))) return false;
    // O_NONBLOCK avoids waiting for carrier; O_NOCTTY keeps the port from becoming our controlling
    // terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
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
    std::vector<std::string> candidates;
    AppendGlob("/dev/ttyUSB*", candidates);
    AppendGlob("/dev/ttyACM*", candidates);
    if (const char* extra = std::getenv("TAVREL200_PORTS")) {
        const auto more = ExpandPortPatterns(extra);
        candidates.insert(candidates.end(), more.begin(), more.end());
    }
    // Sorting decides which name of a device is kept: the first in byte order.
    std::sort(candidates.begin(), candidates.end());
    // One device reached by two names (a link and its target) is listed once.
    std::set<std::string> devices;
    std::vector<std::string> ports;
    for (const std::string& path : candidates)
        if (devices.insert(Resolved(path)).second && Available(path)) ports.push_back(path);
    return ports;
}

}  // namespace tavrel
