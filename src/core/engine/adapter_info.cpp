#include "engine/adapter_info.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tavrel {
namespace fs = std::filesystem;

namespace {

// The first line of a sysfs attribute, blanks at its end dropped; empty when absent.
std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// The USB device a tty hangs under is the nearest folder above it with its ids; one
// that lacks either stops the climb, so a hub further up is never taken for it.
std::optional<fs::path> UsbDeviceAbove(fs::path folder, const fs::path& root) {
    std::error_code ignored;
    for (; !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
        if (fs::exists(folder / "idVendor", ignored) || fs::exists(folder / "idProduct", ignored)) return folder;
        if (folder == root) break;
    }
    return std::nullopt;
}

}  // namespace

std::string SysfsRoot() {
    const char* root = std::getenv("TAVREL200_SYSFS_ROOT");
    return root && *root ? root : "/sys";
}

AdapterInfo ReadAdapterInfo(const std::string& devicePath, const std::string& sysfsRoot) {
    AdapterInfo info;
    info.device = devicePath;
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(devicePath, error);
    info.kernelName = (error ? fs::path(devicePath) : resolved).filename().string();
    const fs::path root(sysfsRoot);
    const fs::path link = root / "class/tty" / info.kernelName / "device";
    if (!fs::exists(link, error)) return info;  // no device behind it: a pseudo-terminal, say
    const fs::path device = fs::canonical(link, error);
    if (error) return info;
    const fs::path driver = device / "driver";
    if (fs::is_symlink(driver, error)) info.driver = fs::read_symlink(driver, error).filename().string();
    // ftdi_sio keeps the timer on the port; others (cp210x, ch341, cdc_acm) have none.
    if (const std::string latency = ReadAttribute(device / "latency_timer"); !latency.empty()) {
        char* end = nullptr;
        const long value = std::strtol(latency.c_str(), &end, 10);
        if (end && *end == '\0' && value >= 0 && value <= 255) info.latencyTimerMs = static_cast<int>(value);
    }
    if (const auto usb = UsbDeviceAbove(device, fs::canonical(root, error))) {
        const std::string vendor = ReadAttribute(*usb / "idVendor"), product = ReadAttribute(*usb / "idProduct");
        info.usbId = (vendor.empty() ? "????" : vendor) + ":" + (product.empty() ? "????" : product);
        info.serial = ReadAttribute(*usb / "serial");
        // The listing is tab-separated: a control character in a serial number is shown as '?'.
        for (char& c : info.serial)
            if (static_cast<unsigned char>(c) < 0x20) c = '?';
    }
    return info;
}

std::string BoxName(const std::string& devicePath, const std::string& sysfsRoot, const std::string& byIdFolder) {
    if (std::string serial = ReadAdapterInfo(devicePath, sysfsRoot).serial; !serial.empty()) return serial;
    std::error_code error;
    const fs::path port(devicePath);
    if (port.parent_path() == fs::path(byIdFolder)) return port.filename().string();
    const fs::path device = fs::canonical(port, error);
    if (error) return devicePath;
    for (fs::directory_iterator link(byIdFolder, error), end; !error && link != end; link.increment(error)) {
        std::error_code unresolved;
        if (fs::canonical(link->path(), unresolved) == device && !unresolved) return link->path().filename().string();
    }
    return devicePath;
}

std::string LatencyWarning(const AdapterInfo& adapter, const std::string& sysfsRoot) {
    if (!adapter.latencyTimerMs || *adapter.latencyTimerMs <= kLatencyTimerLimitMs) return {};
    return "latency timer " + std::to_string(*adapter.latencyTimerMs) + " ms holds every reply back; set it to 1: " +
           "echo 1 | sudo tee " + (fs::path(sysfsRoot) / "class/tty" / adapter.kernelName / "device/latency_timer").string() +
           " (the package's udev rule 99-tavrel200.rules does it whenever the adapter is plugged in; after installing it, " +
           "replug the adapter or run: sudo udevadm trigger)";
}

}  // namespace tavrel
