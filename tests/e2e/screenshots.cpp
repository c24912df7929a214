// Renders the screenshots of docs/screenshots/ (scripts/screenshots.sh): the main window after
// a run on eight simulated programmers, the main window and the station view with one
// programmer timing out, and every dialog but the file dialogs. TAVREL_SCREENSHOT_DIR names the folder.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <vector>

#include "shell/chip_selection.h"
#include "desktop.h"
#include "desktop_driver.h"
#include "shell/object_file_commands.h"
#include "images/object_records.h"
#include "shell/app.h"
#include "station_view.h"
#include "temp_dir.h"

namespace tavrel::e2e {
namespace {

constexpr std::uint32_t kFgFlashStart = 0x08000000;

QString OutputFolder() {
    const char* folder = std::getenv("TAVREL_SCREENSHOT_DIR");
    return folder ? QString(folder) : QString("docs/screenshots");
}

void Save(QWidget& widget, const QString& name) {
    QDir().mkpath(OutputFolder());
    const QString path = OutputFolder() + "/" + name + ".png";
    // Highest compression; scripts/screenshots.sh shrinks them further where it can.
    EXPECT_TRUE(widget.grab().toImage().convertToFormat(QImage::Format_RGB888).save(path, "PNG", 0))
        << path.toStdString();
}

class Screenshots : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QProcess::execute(QString::fromStdString(SimulatorPath()),
                                    {"--write-firmware", QString::fromStdString(dir.file("TavrelSCX.FWR")),
                                     "--firmware-version", "V2.1"}),
                  0);
        std::vector<std::uint8_t> image(16384);
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
        hexFile = dir.write("app.hex", IntelHexText(image, kFgFlashStart, kFgFlashStart,
                                                   kFgFlashStart + static_cast<std::uint32_t>(image.size()) - 1));
    }

    // A part and a file as the operator leaves them, then F5 through the X server.
    void RunAutomaticSequence(DesktopDriver& driver, const std::function<bool()>& ended) {
        ASSERT_TRUE(ChoosePartNamed(driver.app(), "FG8190Sxx"));
        ASSERT_TRUE(OpenObjectFile(driver.app(), hexFile, {}).loaded);
        ASSERT_TRUE(DesktopDriver::waitFor([&] { return driver.window().isActiveWindow(); }, 5000));
        ASSERT_TRUE(DesktopDriver::pressKeys({"F5"}));
        ASSERT_TRUE(DesktopDriver::waitFor(ended, 30000)) << driver.panelText();
        driver.settle();
    }

    // The dialog the trigger opens, saved and closed with Escape.
    static void Shoot(DesktopDriver& driver, const QString& name, const std::function<void()>& trigger) {
        driver.whenModal([name](QWidget& dialog) {
            DesktopDriver::waitFor([] { return false; }, 100);  // drawn
            Save(dialog, name);
            DesktopDriver::pressKeys({"Escape"});
        });
        trigger();
        EXPECT_TRUE(DesktopDriver::waitFor([&] { return driver.modalStepsDone(); }, 5000)) << name.toStdString();
        driver.settle();
    }

    static bool Passed(DesktopDriver& driver, int ch) {
        return !driver.app().channels[ch].busy &&
               driver.linesWith("Channel " + std::to_string(ch + 1) + ": Main Flash数据校验成功！") == 1;
    }

    testing::TempDir dir;
    std::string hexFile;
};

TEST_F(Screenshots, mainWindowAndDialogs) {
    DesktopDriver driver(dir.path(), {});
    ASSERT_TRUE(driver.start(8));
    RunAutomaticSequence(driver, [&] {
        for (int ch = 0; ch < 8; ++ch)
            if (!Passed(driver, ch)) return false;
        return true;
    });
    Save(driver.window(), "main-window");

    App& app = driver.app();
    Shoot(driver, "about", [&] { driver.find<QAction>("About1").trigger(); });
    Shoot(driver, "read-address", [&] { driver.find<QAction>("ReadAddress1").trigger(); });
    Shoot(driver, "log-config", [&] { driver.find<QAction>("ConfigLogFile1").trigger(); });
    Shoot(driver, "chip-selection", [&] { QTest::mouseClick(&driver.find<QToolButton>("DevButton"), Qt::LeftButton); });
    Shoot(driver, "bin-offset", [&] { AskBinOffset(app); });
    ASSERT_TRUE(ChoosePartNamed(app, "CPT2816QN24-A1"));
    app.state.fileLoaded = true;  // the serial-number dialog asks for a loaded file
    driver.settle();
    Shoot(driver, "serial-number-config", [&] { QTest::mouseClick(&driver.find<QPushButton>("ButtonCfgSN"), Qt::LeftButton); });
    Shoot(driver, "option-bytes", [&] { QTest::mouseClick(&driver.find<QPushButton>("ButtonOpt"), Qt::LeftButton); });
}

// Box 3 answers the search and then nothing: its channel times out and its gauge turns red.
TEST_F(Screenshots, mainWindowWithATimeOut) {
    DesktopDriver driver(dir.path(), {});
    ASSERT_TRUE(driver.start(8, {"--box", "2", "--silent-after", "1"}));
    RunAutomaticSequence(driver, [&] {
        for (int ch = 0; ch < 8; ++ch)
            if (ch != 2 && !Passed(driver, ch)) return false;
        return !driver.app().channels[2].busy;
    });
    EXPECT_EQ(driver.app().main.Gauges[2].color(), GaugeColor::Red);
    EXPECT_EQ(driver.linesWith("操作超时"), 1);
    Save(driver.window(), "main-window-timeout");

    // The same shift on the station view: seven passes, the time-out, the counters.
    driver.desktop().ShowStation();
    gui::StationView& station = driver.desktop().station();
    DesktopDriver::waitFor([&] { return station.isVisible(); }, 2000);
    station.refresh();
    driver.settle();
    DesktopDriver::waitFor([] { return false; }, 200);  // drawn
    Save(station, "station-view");
}

}  // namespace
}  // namespace tavrel::e2e
