/*
 * Lists the programmer ports a lister finds, each paired with the adapter details and latency
 * warning read from one sysfs root, then the ports it skipped with their reasons. In text mode
 * every port is printed as it is reached, one tab-separated line each, with warnings on standard
 * error so the listing stays plain. In JSON mode nothing is printed until the end: two arrays are
 * filled and go out as one compact document, warnings included.
 */
#include "ports_command.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/adapter_info.h"
#include "engine/device_port_lister.h"

namespace tavrel::cli {
namespace {

// A driver of "ftdi_sio" with a timer of 16 and no other details gives "ftdi_sio latency 16 ms".
// Without both driver and USB id the answer is the short phrase, even if a serial number is set.
std::string DescribeAdapter(const AdapterInfo& adapter) {
    if (adapter.driver.empty() && adapter.usbId.empty()) return "no USB serial adapter";
    std::string text = adapter.driver.empty() ? "unknown driver" : adapter.driver;
    if (!adapter.usbId.empty()) text += " usb " + adapter.usbId;
    if (!adapter.serial.empty()) text += " serial " + adapter.serial;
    // The test is for a value being there, not for its size: a timer of 0 still reads "latency 0
    // ms".
    text += adapter.latencyTimerMs ? " latency " + std::to_string(*adapter.latencyTimerMs) + " ms" : " no latency timer";
    return text;
}

QJsonObject AdapterJson(const AdapterInfo& adapter, const std::string& warning) {
    QJsonObject port;
    port["device"] = QString::fromStdString(adapter.device);
    port["kernelName"] = QString::fromStdString(adapter.kernelName);
    // Empty text becomes null, so every port object has the same keys whatever is known of its
    // adapter.
    auto textOrNull = [](const std::string& text) { return text.empty() ? QJsonValue() : QString::fromStdString(text); };
    port["driver"] = textOrNull(adapter.driver);
    port["usbId"] = textOrNull(adapter.usbId);
    port["serial"] = textOrNull(adapter.serial);
    port["latencyTimerMs"] = adapter.latencyTimerMs ? QJsonValue(*adapter.latencyTimerMs) : QJsonValue();
    port["warning"] = textOrNull(warning);
    return port;
}

}  // namespace

int RunPortsCommand(bool json, std::FILE* out) {
    DevicePortLister lister;
    const std::string root = SysfsRoot();
    QJsonArray ports;
    // Kept because the loop and the check for an empty result both need it; skipped() is asked
    // only after this call.
    const std::vector<std::string> listed = lister.listPorts();
    for (const std::string& port : listed) {
        const AdapterInfo adapter = ReadAdapterInfo(port, root);
        const std::string warning = LatencyWarning(adapter, root);
        if (json) {
            ports.append(AdapterJson(adapter, warning));
            continue;
        }
        std::fprintf(out, "%s\t%s\n", port.c_str(), DescribeAdapter(adapter).c_str());
        if (!warning.empty()) std::fprintf(stderr, "tavrel200-cli: warning: %s: %s\n", port.c_str(), warning.c_str());
    }
    // The ports left out are listed too: a port the user may not open is what "ports" is
    // run to find out about.
    QJsonArray leftOut;
    for (const auto& skipped : lister.skipped()) {
        if (json) {
            QJsonObject port;
            port["device"] = QString::fromStdString(skipped.path);
            port["reason"] = QString::fromStdString(skipped.reason);
            leftOut.append(port);
        } else {
            std::fprintf(out, "%s\tnot usable: %s\n", skipped.path.c_str(), skipped.reason.c_str());
        }
    }
    // JSON output is a document even with both arrays empty; the hint about no port being found
    // belongs to text mode.
    if (json) {
        QJsonObject document;
        document["ports"] = ports;
        document["notUsable"] = leftOut;
        std::fprintf(out, "%s\n", QJsonDocument(document).toJson(QJsonDocument::Compact).constData());
    } else if (listed.empty() && lister.skipped().empty()) {
        std::fprintf(stderr, "tavrel200-cli: no programmer port found (/dev/ttyUSB*, /dev/ttyACM*, TAVREL200_PORTS)\n");
    }
    return 0;
}

}  // namespace tavrel::cli
