#include "engine/device_port_lister.h"

#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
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

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Resolved(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Serial programs lock a port with a "LCK..name" file holding their pid; the pid that
// holds it, or 0.
long LockedByLiveProcess(const std::string& name) {
    for (const char* folder : {"/var/lock/", "/run/lock/", "/tmp/", "/var/tmp/"}) {
        std::ifstream lock(std::string(folder) + "LCK.." + name);
        long pid = 0;
        if (lock >> pid && pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) return pid;
    }
    return 0;
}

std::string ProcessName(long pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? "pid " + std::to_string(pid) : name + " (pid " + std::to_string(pid) + ")";
}

// The lock-file names a port goes by: the device's own name ("ttyUSB0"), and the one Qt
// serial ports use, the path after /dev/ with each slash made "_" ("serial_by-id_usb-...").
std::vector<std::string> LockNames(const std::string& path) {
    std::string qtName = path.rfind("/dev/", 0) == 0 ? path.substr(5) : path;
    std::replace(qtName.begin(), qtName.end(), '/', '_');
    return {BaseName(path), qtName};
}

long HolderPid(const std::string& path) {
    // A link and the device it names are one port: a lock under either name holds both.
    for (const std::string& name : {path, Resolved(path)})
        for (const std::string& lockName : LockNames(name))
            if (const long pid = LockedByLiveProcess(lockName); pid != 0) return pid;
    return 0;
}

bool HasGlobCharacters(const std::string& pattern) { return pattern.find_first_of("*?[") != std::string::npos; }

std::string Absolute(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    char folder[PATH_MAX];
    return ::getcwd(folder, sizeof folder) ? std::string(folder) + "/" + path : path;
}

// A port another program holds is left out: it either refuses the open (exclusive mode)
// or carries a live lock file. Empty when usable, else why not.
std::string WhyUnavailable(const std::string& path) {
    if (const std::string holder = PortHolder(path); !holder.empty()) return "held by another program: " + holder;
    // Asked without opening: an open raises DTR and RTS on a real serial device, which a
    // box may take as a reset.
    if (::access(path.c_str(), R_OK | W_OK) != 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM)
            return std::string(std::strerror(error)) +
                   ": no access; add the user to the dialout group (sudo usermod -aG dialout $USER, then log in again)";
        return std::strerror(error);
    }
    return {};
}

}  // namespace

std::string PortHolder(const std::string& path) {
    const long pid = HolderPid(path);
    return pid == 0 ? std::string() : ProcessName(pid);
}

std::string ProgramsWithPortOpen(const std::string& path) {
    const std::string device = Resolved(path);
    const std::string self = std::to_string(::getpid());
    std::string programs;
    // /proc/PID/fd of another user's process is closed to us: those holders stay unnamed.
    glob_t fds{};
    if (::glob("/proc/[0-9]*/fd/*", GLOB_NOSORT, nullptr, &fds) == 0) {
        std::set<std::string> seen;
        for (std::size_t i = 0; i < fds.gl_pathc; ++i) {
            const std::string fd = fds.gl_pathv[i];
            const std::string pid = fd.substr(6, fd.find('/', 6) - 6);
            if (pid == self || seen.count(pid) || Resolved(fd) != device) continue;
            seen.insert(pid);
            programs += (programs.empty() ? "" : ", ") + ProcessName(std::stol(pid));
        }
    }
    ::globfree(&fds);
    return programs;
}

namespace {

std::vector<std::string> SplitPortPatterns(const std::string& colonSeparated) {
    // Stable names under /dev/serial/by-path/ hold colons of their own: an entry ends
    // only at a colon that starts the next absolute path.
    std::vector<std::string> patterns;
    std::size_t start = 0;
    while (start <= colonSeparated.size()) {
        std::size_t end = colonSeparated.find(":/", start);
        if (end == std::string::npos) end = colonSeparated.size();
        std::string pattern = colonSeparated.substr(start, end - start);
        while (!pattern.empty() && pattern.back() == ':') pattern.pop_back();
        if (!pattern.empty()) patterns.push_back(std::move(pattern));
        start = end + 1;
    }
    return patterns;
}

}  // namespace

std::vector<std::string> ExpandPortPatterns(const std::string& colonSeparated) {
    std::vector<std::string> ports;
    for (const std::string& pattern : SplitPortPatterns(colonSeparated)) AppendGlob(pattern, ports);
    return ports;
}

void DevicePortLister::AppendNamed(const std::string& pattern, std::vector<std::string>& candidates) {
    const std::size_t before = candidates.size();
    AppendGlob(pattern, candidates);
    // A port named outright that is not there (an unplugged adapter's stable name) is
    // said, not passed over.
    if (candidates.size() == before && !HasGlobCharacters(pattern)) skipped_.push_back({pattern, std::strerror(ENOENT)});
}

std::vector<std::string> DevicePortLister::listPorts() {
    std::vector<std::string> candidates;
    skipped_.clear();
    if (explicit_) {
        for (const std::string& pattern : patterns_)
            if (!pattern.empty()) AppendNamed(Absolute(pattern), candidates);
    } else {
        AppendGlob("/dev/ttyUSB*", candidates);
        AppendGlob("/dev/ttyACM*", candidates);
        if (const char* extra = std::getenv("TAVREL200_PORTS"))
            for (const std::string& pattern : SplitPortPatterns(extra)) AppendNamed(pattern, candidates);
    }
    std::sort(candidates.begin(), candidates.end());
    // One device reached by two names (a link and its target) is listed once.
    std::set<std::string> devices;
    std::vector<std::string> ports;
    for (const std::string& path : candidates) {
        if (!devices.insert(Resolved(path)).second) continue;
        if (std::string why = WhyUnavailable(path); !why.empty()) skipped_.push_back({path, std::move(why)});
        else ports.push_back(path);
    }
    return ports;
}

}  // namespace tavrel
