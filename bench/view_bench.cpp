// The memory views and the project file of a 128 KB part in the real main window
// (offscreen): ShowFlashView and ShowOptionView including the repaint of the rows in
// sight, and a project saved and loaded. Prints the median of repeated runs against its
// target and their ratio.
//   QT_QPA_PLATFORM=offscreen view_bench [REPEATS]

#include <QAbstractItemView>
#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

#include "shell/chip_selection.h"
#include "desktop.h"
#include "fakes.h"
#include "images/memory_images.h"
#include "shell/image_views.h"
#include "shell/object_file_commands.h"
#include "shell/project_commands.h"
#include "main_window.h"
#include "shell/app.h"

namespace {

// Times each run on its own and takes the middle of the sorted times, so a few slow runs, such as
// a cold first one, hardly move the result. 25 runs give index 12, the true middle; 4 runs give
// index 2, the higher of the two middle ones. At least one run is needed, since an empty list has
// no middle.
double MedianMs(int repeats, const std::function<void()>& action) {
    std::vector<double> ms;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        action();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// A ratio above 1 means faster than the target: 2.5 ms against 5 ms prints 2.0. A missed target is
// only printed and does not change the exit code.
void Report(const char* what, double ms, double targetMs) {
    std::printf("%-34s %8.2f ms   target %5.1f ms   target/measured %6.1f\n", what, ms, targetMs, targetMs / ms);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tavrel;
    QApplication application(argc, argv);
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 25;
    // Deleted with its contents when main returns; declared before the desktop, so it outlasts the
    // application working in it.
    QTemporaryDir folder;

    testing::FakePlatform fakes;
    StartupContext startup;
    startup.workingDirectory = folder.path().toStdString();
    gui::Desktop desktop(fakes.platform, startup);
    desktop.window().show();
    // Handles the events queued by show() now, so they do not fall into the first timed run.
    QApplication::processEvents();
    App& app = desktop.app();
    app.state.exeDirectory = folder.path().toStdString() + "/";
    ChoosePartNamed(app, "SC32F52128LF1G");
    std::mt19937 random(2026);
    {
        // FlashEnd is the last address of the part, not one past it, hence the + 1: a range of 0
        // to 0x1FFFF gives 131072 bytes.
        std::vector<char> image(app.chip.FlashEnd - app.chip.FlashStart + 1);
        for (char& byte : image) byte = static_cast<char>(random());
        const std::string path = folder.path().toStdString() + "/image.bin";
        std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
        OpenObjectFile(app, path, [&app] { return BinOffsetForAddress(app, app.chip.FlashStart); });
    }
    QApplication::processEvents();

    // These strings must match the object names set in the window, because findChild returns null
    // when nothing matches.
    auto* pages = desktop.window().findChild<QTabWidget*>("ViewPageCtrl");
    auto* flashGrid = desktop.window().findChild<QAbstractItemView*>("HexViewer");
    auto* optionGrid = desktop.window().findChild<QAbstractItemView*>("EEPDataView");
    // Qt ignores repaint() on a hidden widget, so the page has to be in front before its grid is
    // timed.
    pages->setCurrentIndex(1);
    const double flash = MedianMs(repeats, [&] {
        ShowFlashView(app, app.chip.FlashStart, app.chip.FlashEnd);
        QApplication::processEvents();
        // repaint() paints at once, where update() would only queue the work and leave it outside
        // the timing.
        flashGrid->viewport()->repaint();
    });
    // The two parts are timed in separate runs with their own medians, so they need not add up to
    // the combined figure.
    const double flashCore = MedianMs(repeats, [&] { ShowFlashView(app, app.chip.FlashStart, app.chip.FlashEnd); });
    const double flashPaint = MedianMs(repeats, [&] { flashGrid->viewport()->repaint(); });
    pages->setCurrentIndex(2);
    const double option = MedianMs(repeats, [&] {
        ShowOptionView(app);
        QApplication::processEvents();
        optionGrid->viewport()->repaint();
    });

    const std::string project = folder.path().toStdString() + "/bench.qdx";
    bool saved = true;
    // SaveProject stands left of && so that it runs on every repeat, even after a failure, and one
    // failure keeps saved false.
    const double save = MedianMs(repeats, [&] { saved = SaveProject(app, project) && saved; });
    if (!saved || !app.state.fileLoaded) {
        std::fprintf(stderr, "view_bench: the project was not saved\n");
        return 1;
    }
    app.state.quietProjectLoad = true;
    // Handling the queued events inside the timed action makes the figure include the display work
    // the load leaves behind.
    const double load = MedianMs(repeats, [&] {
        LoadProject(app, project);
        QApplication::processEvents();
    });

    std::printf("128 KB part, median of %d runs\n", repeats);
    Report("ShowFlashView + repaint", flash, 5);
    Report("ShowOptionView + repaint", option, 5);
    std::printf("  of which ShowFlashView alone %.2f ms, one repaint of the rows in sight %.2f ms\n", flashCore, flashPaint);
    Report("project save", save, 20);
    Report("project load (shown)", load, 20);
    return 0;
}
