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
};

std::vector<std::string> ExpandPortPatterns(const std::string& colonSeparated);

}  // namespace tavrel
