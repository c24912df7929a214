// Which ports the search is given, which it is not and why.

#include "engine/device_port_lister.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace tavrel {
namespace {


// Who has a port open, when the open is refused as busy and no lock file says: another
// program holding the device (here through a link to it) is named; this one never is.
TEST(DevicePortLister, namesTheOtherProgramsWithAPortOpen) {
    testing::TempDir dir;
    dir.write("ttyHeld", "");
    std::filesystem::create_symlink(dir.file("ttyHeld"), dir.file("by-id-held"));
    const int ours = ::open(dir.file("ttyHeld").c_str(), O_RDONLY);
    EXPECT_EQ(ProgramsWithPortOpen(dir.file("by-id-held")), "");
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::execlp("sleep", "sleep", "5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string named;
    // Until the child has become "sleep", it still goes by this program's name.
    for (int i = 0; i < 200 && named.rfind("sleep", 0) != 0; ++i, ::usleep(10000))
        named = ProgramsWithPortOpen(dir.file("by-id-held"));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ours);
    EXPECT_EQ(named, "sleep (pid " + std::to_string(holder) + ")");
}

TEST(DevicePortLister, listsTheConfiguredPortsOnceSortedAndSkipsLockedOnes) {
    testing::TempDir dir;
    for (const char* name : {"ttyVCP1", "ttyVCP10", "ttyVCP2", "busy0", "pci-0000:00:14.0-usb-0:1:1.0-port0"})
        dir.write(name, "");
    std::filesystem::create_symlink(dir.file("ttyVCP1"), dir.file("alias"));
    const std::string lock = "/tmp/LCK..busy0";
    { std::ofstream(lock) << ::getpid(); }
    // A by-path name keeps its own colons; entries end at a colon before the next path.
    ::setenv("TAVREL200_PORTS", (dir.file("ttyVCP*") + ":" + dir.file("alias") + ":" + dir.file("busy0") + ":" +
                                 dir.file("pci-0000:00:14.0-usb-0:1:1.0-port0")).c_str(), 1);
    DevicePortLister lister;
    const std::vector<std::string> ports = lister.listPorts();
    ::unsetenv("TAVREL200_PORTS");
    std::filesystem::remove(lock);
    const std::vector<std::string> expected = {dir.file("alias"), dir.file("pci-0000:00:14.0-usb-0:1:1.0-port0"),
                                               dir.file("ttyVCP10"), dir.file("ttyVCP2")};
    std::vector<std::string> ours;
    for (const std::string& port : ports)
        if (port.rfind(dir.path().string(), 0) == 0) ours.push_back(port);
    EXPECT_EQ(ours, expected);  // "alias" stands for ttyVCP1, which it resolves to
    // The held one is left out with its reason: which program holds it.
    bool told = false;
    for (const auto& skipped : lister.skipped())
        told = told || (skipped.path == dir.file("busy0") && skipped.reason.find("held by another program") == 0 &&
                        skipped.reason.find(std::to_string(::getpid())) != std::string::npos);
    EXPECT_TRUE(told);
}

// Ports named on the command line: relative names from the working folder, a name that is
// not there said, a glob that matches nothing passed over, a Qt lock under the device's own
// name holding the link that names it.
TEST(DevicePortLister, takesNamedPortsFromTheWorkingFolderAndSaysWhatItLeavesOut) {
    testing::TempDir dir;
    dir.write("ttyA", "");
    dir.write("ttyB", "");
    std::filesystem::create_symlink(dir.file("ttyB"), dir.file("by-id-b"));
    std::string qtName = dir.file("ttyB").substr(1);
    std::replace(qtName.begin(), qtName.end(), '/', '_');
    const std::string lock = "/tmp/LCK.._" + qtName;
    { std::ofstream(lock) << ::getpid() << "\ntavrel200-cli\n"; }
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    DevicePortLister lister({"ttyA", "by-id-b", "ttyMissing", "ttyNone*"});
    const std::vector<std::string> ports = lister.listPorts();
    std::filesystem::current_path(before);
    std::filesystem::remove(lock);
    EXPECT_EQ(ports, std::vector<std::string>{dir.file("ttyA")});
    ASSERT_EQ(lister.skipped().size(), 2u);
    EXPECT_EQ(lister.skipped()[0].path, dir.file("ttyMissing"));
    EXPECT_EQ(lister.skipped()[0].reason, "No such file or directory");
    EXPECT_EQ(lister.skipped()[1].path, dir.file("by-id-b"));
    EXPECT_EQ(lister.skipped()[1].reason.rfind("held by another program: ", 0), 0u) << lister.skipped()[1].reason;
}

}  // namespace
}  // namespace tavrel
