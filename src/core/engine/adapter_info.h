#pragma once
// What the system says about the USB serial adapter behind a programmer port: its driver,
// USB ids and serial number, and the latency timer that holds received bytes back. Read
// from sysfs under a root that tests move to a made-up tree (TAVREL200_SYSFS_ROOT).

#include <optional>
#include <string>

namespace tavrel {

struct AdapterInfo {
    std::string device;      // the path the port was listed under
    std::string kernelName;  // "ttyUSB0": the device the path resolves to
    std::string driver;      // "ftdi_sio"; empty when the system names none
    std::string usbId;       // "0403:6001"; empty for a device not on USB
    std::string serial;      // the adapter's serial number, where it has one
    std::optional<int> latencyTimerMs;
};

// Above this the host waits longer for every reply than the line takes to carry it.
inline constexpr int kLatencyTimerLimitMs = 1;

std::string SysfsRoot();  // TAVREL200_SYSFS_ROOT or "/sys"
AdapterInfo ReadAdapterInfo(const std::string& devicePath, const std::string& sysfsRoot);
// The name a programmer box is known by on the line: its adapter's serial number, else the
// name of the port's link in byIdFolder (/dev/serial/by-id), else the port path. Read when
// the box answers, as an unplugged adapter has none of them any more.
std::string BoxName(const std::string& devicePath, const std::string& sysfsRoot,
                    const std::string& byIdFolder = "/dev/serial/by-id");
// The warning and its fix for a latency timer above the limit; empty when there is none.
std::string LatencyWarning(const AdapterInfo& adapter, const std::string& sysfsRoot);

}  // namespace tavrel
