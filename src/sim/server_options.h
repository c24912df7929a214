#pragma once
// The command line of tavrel200-sim.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulated_programmer.h"

namespace tavrel::sim {

inline constexpr int kMaxBoxes = 8;

struct ServerOptions {
    int count = 1;
    std::string linkDir;
    std::uint32_t baud = 0;  // 0: unpaced
    std::uint64_t seed = 1;
    std::uint32_t reconnectMs = 0;  // a dropped box comes back after this long (0: never)
    std::uint32_t adapterLatencyMs = 0;  // an adapter's latency timer in front of the host (0: none)
    std::uint32_t chipDigestBytes = 0;  // SIGUSR1 prints a digest of this much of each chip's flash
    std::vector<ProgrammerConfig> boxes;  // one per box, after parsing

    std::string firmwareFile;  // set: write this firmware file and exit
    std::string firmwareVersion;
    std::optional<std::uint16_t> firmwareEnd;

    bool help = false;
};

struct ParsedCommandLine {
    ServerOptions options;
    std::string error;  // empty when the line was good
};

// args excludes the program name.
ParsedCommandLine ParseServerCommandLine(const std::vector<std::string>& args);
std::string ServerUsage();

}  // namespace tavrel::sim
