#include "link/port_discovery.h"

#include <algorithm>

#include "shell/app.h"

namespace tavrel {

void ListProgrammerPorts(App& app) {
    std::vector<std::string> ports = app.platform.portLister.listPorts();
    std::sort(ports.begin(), ports.end());
    ComboBox& list = app.main.ComboBoxCOM;
    const std::string shown = ports.empty() ? std::string("无可用的串口") : ports.back();
    list.setItems(std::move(ports));
    list.setText(shown);
}

// The handshake and identification land with the receive path; the search is wired
// to its button and to the start-up timer already.
void SearchProgrammers(App&) {}

}  // namespace tavrel
