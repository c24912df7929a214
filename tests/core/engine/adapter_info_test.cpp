// The adapter behind a port, read from a made-up sysfs tree laid out as the kernel lays
// out its USB serial devices.

#include "engine/adapter_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "temp_dir.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// root/class/tty/NAME/device -> the interface's tty folder under the USB device, whose
// folder holds idVendor, idProduct and serial; the driver a link to the driver's folder.
void AddUsbTty(const fs::path& root, const std::string& name, const std::string& driver, const char* serial,
               const char* latency) {
    const fs::path usb = root / "devices/pci0000:00/0000:00:14.0/usb1" / ("1-" + name);
    const fs::path tty = usb / ("1-" + name + ":1.0") / name;
    fs::create_directories(tty);
    fs::create_directories(root / "bus/usb-serial/drivers" / driver);
    fs::create_directories(root / "class/tty" / name);
    fs::create_symlink(tty, root / "class/tty" / name / "device");
    fs::create_symlink(root / "bus/usb-serial/drivers" / driver, tty / "driver");
    WriteFile((usb / "idVendor").string(), "0403\n");
    WriteFile((usb / "idProduct").string(), "6001\n");
    if (serial) WriteFile((usb / "serial").string(), std::string(serial) + "\n");
    if (latency) WriteFile((tty / "latency_timer").string(), std::string(latency) + "\n");
}

TEST(AdapterInfo, driverIdsSerialAndLatencyFromTheTree) {
    testing::TempDir dir;
    const fs::path root = dir.path() / "sys";
    AddUsbTty(root, "ttyUSB0", "ftdi_sio", "A5XK3RJT", "16");
    AddUsbTty(root, "ttyACM0", "cdc_acm", nullptr, nullptr);
    // A stable name that links to the device, as /dev/serial/by-id/ names do.
    fs::create_directories(dir.path() / "dev/serial/by-id");
    const std::string device = dir.write("dev/ttyUSB0", "");  // dev/ exists from the line above
    fs::create_symlink(device, dir.path() / "dev/serial/by-id/usb-FTDI_A5XK3RJT-if00-port0");

    const AdapterInfo ftdi = ReadAdapterInfo((dir.path() / "dev/serial/by-id/usb-FTDI_A5XK3RJT-if00-port0").string(),
                                             root.string());
    EXPECT_EQ(ftdi.kernelName, "ttyUSB0");
    EXPECT_EQ(ftdi.driver, "ftdi_sio");
    EXPECT_EQ(ftdi.usbId, "0403:6001");
    EXPECT_EQ(ftdi.serial, "A5XK3RJT");
    EXPECT_EQ(ftdi.latencyTimerMs, 16);
    const std::string warning = LatencyWarning(ftdi, root.string());
    EXPECT_NE(warning.find("latency timer 16 ms"), std::string::npos);
    EXPECT_NE(warning.find("echo 1 | sudo tee " + (root / "class/tty/ttyUSB0/device/latency_timer").string()), std::string::npos);

    const AdapterInfo acm = ReadAdapterInfo("/dev/ttyACM0", root.string());
    EXPECT_EQ(acm.driver, "cdc_acm");
    EXPECT_EQ(acm.usbId, "0403:6001");
    EXPECT_TRUE(acm.serial.empty());
    EXPECT_FALSE(acm.latencyTimerMs.has_value());
    EXPECT_TRUE(LatencyWarning(acm, root.string()).empty());

    // A pseudo-terminal has no device in the tree: nothing is claimed about it.
    const AdapterInfo pty = ReadAdapterInfo("/dev/pts/7", root.string());
    EXPECT_TRUE(pty.driver.empty());
    EXPECT_TRUE(pty.usbId.empty());
    EXPECT_FALSE(pty.latencyTimerMs.has_value());

    AdapterInfo fast = ftdi;
    fast.latencyTimerMs = 1;
    EXPECT_TRUE(LatencyWarning(fast, root.string()).empty());
}

// A box is named by what outlives a replug: its adapter's serial number, else the by-id
// link to its port, else the port's path.
TEST(BoxName, theAdaptersSerialElseTheByIdNameElseThePath) {
    testing::TempDir dir;
    const fs::path root = dir.path() / "sys";
    AddUsbTty(root, "ttyUSB0", "ftdi_sio", "A5XK3RJT", nullptr);
    AddUsbTty(root, "ttyACM0", "cdc_acm", nullptr, nullptr);
    AddUsbTty(root, "ttyACM1", "cdc_acm", nullptr, nullptr);
    const fs::path byId = dir.path() / "dev/serial/by-id";
    fs::create_directories(byId);
    const std::string usb0 = dir.write("dev/ttyUSB0", "");
    const std::string acm0 = dir.write("dev/ttyACM0", "");
    const std::string acm1 = dir.write("dev/ttyACM1", "");
    fs::create_symlink(usb0, byId / "usb-FTDI_A5XK3RJT-if00-port0");
    fs::create_symlink(acm0, byId / "usb-Tavrel_CDC-if00");
    fs::create_symlink(dir.path() / "dev/gone", byId / "usb-dangling");  // an unplugged adapter's link

    const struct {
        std::string port;
        std::string box;
    } cases[] = {
        {usb0, "A5XK3RJT"},
        {(byId / "usb-FTDI_A5XK3RJT-if00-port0").string(), "A5XK3RJT"},
        {acm0, "usb-Tavrel_CDC-if00"},
        {(byId / "usb-Tavrel_CDC-if00").string(), "usb-Tavrel_CDC-if00"},
        {acm1, acm1},
        {dir.file("dev/pts-7"), dir.file("dev/pts-7")},  // not there at all
    };
    for (const auto& c : cases) EXPECT_EQ(BoxName(c.port, root.string(), byId.string()), c.box) << c.port;
}

}  // namespace
}  // namespace tavrel
