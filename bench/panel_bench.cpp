// The message panel over a long production run: appends lines through the panel and its
// view up to a million, and prints the cost per line as the panel grows, the memory per
// line, the time of painting, of the periodic dump, the exit log, scrolling and copying.
//   QT_QPA_PLATFORM=offscreen panel_bench [LINES]

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QTemporaryDir>

#include "headless_platform.h"
#include "message_memo.h"
#include "message_panel_view.h"
#include "shell/app.h"
#include "shell/log_files.h"
#include "text/text_format.h"

namespace {

using Clock = std::chrono::steady_clock;

// Fills the message panel with lines like those of a production run while a real view is attached,
// then times what is done with the full panel. Lines go in as ten slices, each with its own cost
// per line, so a cost that grows with the panel shows as a last slice dearer than the first.
// Resident memory is read before and after the filling, and the later timings depend on the panel
// being full.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Reads word by word until the VmRSS key, whose value the kernel gives in kB. Returns 0 when the
// file or the key is not there.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        // Skips the rest of the line, so that only the first word of each line is compared with
        // the key.
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// The shapes a production run writes, about five per chip.
std::string ProductionLine(std::size_t i) {
    const int channel = static_cast<int>(i % 8) + 1;
    // The line shape repeats every 5 and the channel every 8, so all 40 pairings occur. For i = 7
    // it is channel 8 with a time of 1507 ms.
    switch (i % 5) {
    case 0: return tavrel::Printf("> 12:34:56 CH%d: 开始自动编程...", channel);
    case 1: return tavrel::Printf("CH%d: Blank Check OK!", channel);
    case 2: return tavrel::Printf("CH%d: Progrmming Completed ,Time = %zu ms", channel, 1500 + i % 700);
    case 3: return tavrel::Printf("CH%d: Verify OK! CheckSum = 0x%04zX", channel, i & 0xFFFF);
    default: return tavrel::Printf("OK = %zu , NG = %zu , Total = %zu", i / 5, i / 97, i / 5 + i / 97);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::size_t total = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1'000'000;
    constexpr std::size_t kSlices = 10;

    tavrel::cli::HeadlessPlatform headless;
    auto app = std::make_unique<tavrel::App>(headless.platform);
    QTemporaryDir folder;
    app->state.exeDirectory = folder.path().toStdString() + "/";
    tavrel::MessagePanel& panel = app->panel;
    tavrel::gui::MessageMemo memo;
    memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo.setStyleSheet("color: blue;");
    memo.resize(472, 356);
    memo.show();
    tavrel::gui::MessagePanelView view(panel, memo);
    // Lets the window's first events run before memory is read, so they are not charged to the
    // lines.
    QApplication::processEvents();

    const long rssBefore = ResidentKiB();
    std::size_t textBytes = 0;
    double first = 0, last = 0;
    std::printf("lines        us/line (slice)\n");
    for (std::size_t slice = 0; slice < kSlices; ++slice) {
        const auto start = Clock::now();
        // Multiplying before dividing loses no line when the total is not a multiple of ten: 25
        // lines give slices 0-1, 2-4, 5-6 and so on up to 24.
        for (std::size_t i = slice * total / kSlices; i < (slice + 1) * total / kSlices; ++i) {
            std::string line = ProductionLine(i);
            // Counted before the move below, after which the string's content can no longer be
            // relied on.
            textBytes += line.size();
            panel.AddLine(std::move(line));
        }
        const double perLine = Seconds(start) * 1e6 / static_cast<double>(total / kSlices);
        if (slice == 0) first = perLine;
        last = perLine;
        std::printf("%9zu    %.2f\n", (slice + 1) * total / kSlices, perLine);
    }
    const long rssAfter = ResidentKiB();
    // Growth of the whole process shared among the lines: 200,000 KiB over 1,000,000 lines is
    // 204.8 bytes each.
    const double bytesPerLine = static_cast<double>(rssAfter - rssBefore) * 1024.0 / static_cast<double>(total);
    std::printf("append: last slice / first slice = %.2f\n", last / first);
    std::printf("memory: %.0f bytes per line (text itself %.0f)\n", bytesPerLine,
                static_cast<double>(textBytes) / static_cast<double>(total));

    auto timed = [](const char* what, auto&& action) {
        const auto start = Clock::now();
        action();
        std::printf("%-28s %.1f ms\n", what, Seconds(start) * 1e3);
    };
    // repaint() paints at once, where update() would only queue the work and leave it out of the
    // time.
    timed("paint the memo", [&] { memo.viewport()->repaint(); });
    timed("panel text in GBK", [&] { (void)tavrel::PanelText(*app); });
    timed("periodic dump", [&] { tavrel::WritePeriodicDump(*app); });
    timed("exit log", [&] { tavrel::WriteExitLog(*app); });
    timed("scroll to top and back", [&] {
        memo.verticalScrollBar()->setValue(0);
        // Events are run after each jump, so the painting it queues falls within the time and the
        // two jumps are not merged into one.
        QApplication::processEvents();
        memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->maximum());
        QApplication::processEvents();
    });
    timed("select all", [&] {
        memo.selectAll();
        QApplication::processEvents();
    });
    // Needs the selection made by the step before.
    timed("copy selection", [&] { QApplication::clipboard()->setText(memo.selectedText()); });
    return 0;
}
