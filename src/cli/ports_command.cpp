#include "ports_command.h"

#include "link/device_port_lister.h"

namespace tavrel::cli {

int RunPortsCommand(std::FILE* out) {
    DevicePortLister lister;
    for (const std::string& port : lister.listPorts()) std::fprintf(out, "%s\n", port.c_str());
    return 0;
}

}  // namespace tavrel::cli
