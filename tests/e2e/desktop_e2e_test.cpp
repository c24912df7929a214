// The desktop application end to end on a real X server: four simulated programmers, a part
// chosen in the chip dialog, a HEX file loaded through the file dialog, F5 through the X
// server, then the project saved, the program started again with it, and F5 once more.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <vector>

#include "desktop_driver.h"
#include "qt_printers.h"
#include "images/object_records.h"
#include "shell/app.h"
#include "temp_dir.h"

namespace tavrel::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFgFlashStart = 0x08000000;
constexpr int kRunMs = 60000;

// 8 KiB of code at the start of an FG part's flash.
std::string WriteHexFile(const testing::TempDir& dir) {
    std::vector<std::uint8_t> image(8192);
    std::uint32_t seed = 0x2545F491;
    for (auto& byte : image) byte = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    return dir.write("app.hex", IntelHexText(image, kFgFlashStart, kFgFlashStart, kFgFlashStart + 8191));
}

// The firmware file the boxes already run, so start-up finds it and asks nothing.
void WriteFirmwareFile(const testing::TempDir& dir) {
    const int rc = QProcess::execute(QString::fromStdString(SimulatorPath()),
                                     {"--write-firmware", QString::fromStdString(dir.file("TavrelSCX.FWR")),
                                      "--firmware-version", "V2.1"});
    ASSERT_EQ(rc, 0);
}

// In a file dialog: the name typed in, Enter through the X server.
std::function<void(QWidget&)> ChooseFile(const std::string& path) {
    return [path](QWidget& modal) {
        auto* dialog = qobject_cast<QFileDialog*>(&modal);
        ASSERT_NE(dialog, nullptr) << modal.objectName().toStdString();
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(path));
        DesktopDriver::pressKeys({"Return"});
    };
}

bool ChannelPassed(DesktopDriver& driver, int ch) {
    const std::string line = "Channel " + std::to_string(ch + 1) + ": Main Flash数据校验成功！";
    return !driver.app().channels[ch].busy && driver.linesWith(line) == 1;
}

// F5 through the X server, and every channel ends with its verify line and a full bar
// that says PASS.
void RunAutomaticSequence(DesktopDriver& driver, int channels) {
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return driver.window().isActiveWindow(); }, 5000))
        << "the main window does not have the keyboard";
    ASSERT_TRUE(DesktopDriver::pressKeys({"F5"}));
    const bool passed = DesktopDriver::waitFor(
        [&] {
            for (int ch = 0; ch < channels; ++ch)
                if (!ChannelPassed(driver, ch)) return false;
            return true;
        },
        kRunMs);
    ASSERT_TRUE(passed) << "channels still busy or without their verify line\n" << driver.panelText();
    driver.settle();
    for (int ch = 0; ch < channels; ++ch) {
        const std::string name = "Gauge" + std::to_string(ch + 1);
        auto& gauge = driver.find<QProgressBar>(name.c_str());
        EXPECT_EQ(driver.app().main.Gauges[ch].color(), GaugeColor::Blue) << name;
        EXPECT_EQ(driver.app().main.Gauges[ch].state(), GaugeState::Passed) << name;
        EXPECT_EQ(gauge.text(), "PASS") << name;
        EXPECT_EQ(gauge.value(), gauge.maximum()) << name;
    }
    EXPECT_EQ(driver.linesWith("超时"), 0);
}

TEST(DesktopOnXServer, autoRunOnFourBoxes_thenAgainFromTheSavedProjectAfterARestart) {
    testing::TempDir dir;
    WriteFirmwareFile(dir);
    const std::string hexFile = WriteHexFile(dir);
    const std::string project = dir.file("line.qdx");

    {
        DesktopDriver driver(dir.path(), {});
        ASSERT_TRUE(driver.start(4));
        EXPECT_EQ(driver.linesWith("TavrelSCX.FWR"), 0);

        // Enter on the window asks for a part; the Enter that dismisses the box asks nothing more.
        int boxes = 0;
        driver.whenModal([&boxes](QWidget&) {
            ++boxes;
            DesktopDriver::pressKeys({"Return"});
        });
        ASSERT_TRUE(DesktopDriver::waitFor([&] { return driver.window().isActiveWindow(); }, 5000));
        driver.find<QWidget>("PanelBtns").setFocus();
        ASSERT_TRUE(DesktopDriver::pressKeys({"Return"}));
        ASSERT_TRUE(DesktopDriver::waitFor([&] { return driver.modalStepsDone(); }, 10000));
        driver.settle();
        EXPECT_EQ(boxes, 1);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

        // The part from the list, confirmed with Enter.
        driver.whenModal([](QWidget& dialog) {
            auto* list = dialog.findChild<QListWidget*>("ListBoxCP");
            ASSERT_NE(list, nullptr);
            const auto items = list->findItems("FG8190Sxx", Qt::MatchExactly);
            ASSERT_EQ(items.size(), 1);
            list->setCurrentItem(items[0]);
            DesktopDriver::pressKeys({"Return"});
        });
        QTest::mouseClick(&driver.find<QToolButton>("DevButton"), Qt::LeftButton);
        auto& partName = driver.find<QLineEdit>("MCUNameEdit");
        ASSERT_TRUE(DesktopDriver::waitFor([&] { return driver.modalStepsDone() && partName.text() == "FG8190Sxx"; }, 10000))
            << partName.text().toStdString();
        ASSERT_TRUE(driver.app().state.chipSelected);

        driver.whenModal(ChooseFile(hexFile));
        ASSERT_TRUE(DesktopDriver::pressKeys({"F3"}));
        ASSERT_TRUE(DesktopDriver::waitFor([&] { return driver.modalStepsDone() && driver.app().state.fileLoaded; }, 10000));

        RunAutomaticSequence(driver, 4);

        driver.whenModal(ChooseFile(project));
        driver.whenModal([](QWidget&) { DesktopDriver::pressKeys({"Return"}); });  // "Created Project File"
        ASSERT_TRUE(DesktopDriver::pressKeys({"ctrl+F2"}));
        ASSERT_TRUE(DesktopDriver::waitFor([&] { return driver.modalStepsDone() && fs::exists(project); }, 10000));
    }

    // Started again with the project as its first argument: ready to run at once.
    DesktopDriver driver(dir.path(), {project});
    ASSERT_TRUE(driver.start(4));
    EXPECT_TRUE(driver.app().state.chipSelected);
    EXPECT_TRUE(driver.app().state.fileLoaded);
    EXPECT_EQ(driver.find<QLineEdit>("MCUNameEdit").text(), "FG8190Sxx");
    RunAutomaticSequence(driver, 4);
}

}  // namespace
}  // namespace tavrel::e2e
