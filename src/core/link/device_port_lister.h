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
    std::vector<std::string> listPorts() override;
    // The candidates the last listing left out, each with why: what a user debugging an
    // empty list needs to know.
    struct Skipped {
        std::string path;
        std::string reason;
    };
    const std::vector<Skipped>& skipped() const { return skipped_; }

private:
    std::vector<Skipped> skipped_;
};

std::vector<std::string> ExpandPortPatterns(const std::string& colonSeparated);

}  // namespace tavrel
