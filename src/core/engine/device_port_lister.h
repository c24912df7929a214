#pragma once
#include <string>
#include <vector>

#include "platform.h"

namespace tavrel {

// Programmer ports on Linux: USB serial devices plus the paths or globs listed in
// TAVREL200_PORTS (colon-separated), which is how simulators and unusual adapters are
// reached.
class DevicePortLister final : public PortLister {
public:
    DevicePortLister() = default;
    // Only these paths or globs (the command line's --ports), each checked as the others
    // are; a relative one is taken from the working folder.
    explicit DevicePortLister(std::vector<std::string> patterns) : patterns_(std::move(patterns)), explicit_(true) {}
    std::vector<std::string> listPorts() override;
    // The candidates the last listing left out, each with why: what a user debugging an
    // empty list needs to know.
    struct Skipped {
        std::string path;
        std::string reason;
    };
    const std::vector<Skipped>& skipped() const { return skipped_; }

private:
    // The ports PATTERN names; one named outright that is not there is kept as skipped.
    void AppendNamed(const std::string& pattern, std::vector<std::string>& candidates);

    std::vector<std::string> patterns_;
    bool explicit_ = false;
    std::vector<Skipped> skipped_;
};

std::vector<std::string> ExpandPortPatterns(const std::string& colonSeparated);
// The program that holds a port by its lock file, under its own name or the device's it
// resolves to ("tavrel200-cli (pid 4242)"); empty when none does.
std::string PortHolder(const std::string& path);
// The other programs this user may see with the port's device open ("python3 (pid 42)",
// comma-separated): who to look at when an open is refused as busy without a lock file.
std::string ProgramsWithPortOpen(const std::string& path);

}  // namespace tavrel
