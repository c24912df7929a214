#include "station_view.h"

#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "gauge_look.h"
#include "engine/channel_display.h"
#include "shell/app.h"

namespace tavrel::gui {
namespace {

constexpr int kColumns = 4;
constexpr int kRedrawMs = 100;  // a screen across the room needs no faster

// The word a tile shows above the reason, for the states that carry one.
const char* VerdictWord(GaugeState state) {
    switch (state) {
    case GaugeState::Failed: return "FAIL";
    case GaugeState::Abandoned: return "ABANDONED";
    default: return nullptr;
    }
}

}  // namespace

StationView::StationView(App& app, QWidget* parent) : QWidget(parent, Qt::Window), app_(app) {
    setObjectName("StationView");
    setWindowTitle("Tavrel200 Station");
    setAttribute(Qt::WA_QuitOnClose, false);  // the program ends with its main window
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    for (int ch = 0; ch < kChannelCount; ++ch) {
        auto* tile = new QLabel(this);
        tile->setObjectName(QString("StationTile%1").arg(ch + 1));
        tile->setAlignment(Qt::AlignCenter);
        tile->setWordWrap(true);
        tile->setMinimumSize(220, 170);
        QFont font = tile->font();
        font.setPixelSize(30);
        font.setBold(true);
        tile->setFont(font);
        grid->addWidget(tile, ch / kColumns, ch % kColumns);
        tiles_[ch] = tile;
    }
    layout->addLayout(grid, 1);
    counters_ = new QLabel(this);
    counters_->setObjectName("StationCounters");
    counters_->setAlignment(Qt::AlignCenter);
    QFont font = counters_->font();
    font.setPixelSize(26);
    font.setBold(true);
    counters_->setFont(font);
    layout->addWidget(counters_);
    lineStatus_ = new QLabel(this);
    lineStatus_->setObjectName("StationLineStatus");
    lineStatus_->setAlignment(Qt::AlignCenter);
    lineStatus_->setWordWrap(true);
    QFont statusFont = lineStatus_->font();
    statusFont.setPixelSize(22);
    statusFont.setBold(true);
    lineStatus_->setFont(statusFont);
    lineStatus_->setStyleSheet("QLabel { background-color: #f0a000; color: black; border-radius: 6px; padding: 4px; }");
    lineStatus_->setVisible(false);
    layout->addWidget(lineStatus_);

    // The core's form changes on every gauge step and verdict, and the counters change
    // only with a verdict; a look at its revision now and then keeps this window current.
    poll_ = new QTimer(this);
    poll_->setInterval(kRedrawMs);
    // Unseen, it draws nothing: restyling eight tiles on every gauge step costs the line.
    connect(poll_, &QTimer::timeout, this, [this] {
        if (isVisible()) refresh();
    });
    poll_->start();
    resize(1000, 480);
    refresh();
}

void StationView::refresh() {
    if (drawnRevision_ == app_.main.revision()) return;
    drawnRevision_ = app_.main.revision();
    for (int ch = 0; ch < kChannelCount; ++ch) drawTile(ch);
    drawCounters();
    drawLineStatus();
}

void StationView::drawTile(int ch) {
    QLabel* tile = tiles_[ch];
    const bool inUse = ch < app_.state.channelCount;
    tile->setVisible(inUse);
    if (!inUse) return;
    const Gauge& gauge = app_.main.Gauges[ch];
    const GaugeLook look = LookOf(gauge);
    const bool idle = gauge.state() == GaugeState::Idle;
    QString words = idle ? QString("—") : look.text.toHtmlEscaped();
    // The verdict stands on a line of its own, the reason under it, smaller.
    if (const char* verdict = VerdictWord(gauge.state()))
        words = QString("%1<br><span style='font-size:16px'>%2</span>")
                    .arg(verdict, QString::fromStdString(gauge.reason()).toHtmlEscaped());
    tile->setText(QString("<div style='font-size:22px'>%1</div><div>%2</div>").arg(ch + 1).arg(words));
    const QColor fill = idle ? QColor(0xe0, 0xe0, 0xe0) : look.colour;
    const QString ink = idle || gauge.state() == GaugeState::Absent ? "black" : "white";
    const QString style =
        QString("QLabel { background-color: %1; color: %2; border-radius: 8px; }").arg(fill.name(), ink);
    if (tile->styleSheet() != style) tile->setStyleSheet(style);
}

void StationView::drawCounters() {
    const ShiftCounts counts = CountShift(app_);
    counters_->setText(QString("Passed %1    Failed %2    Yield %3    Abandoned %4    |    Programmers OK %5  NG %6")
                           .arg(counts.passed)
                           .arg(counts.failed)
                           .arg(QString::fromStdString(counts.yield))
                           .arg(counts.abandoned)
                           .arg(counts.ok)
                           .arg(counts.ng));
}

// Said only while the line's server is away: what waits, and what the station has left.
void StationView::drawLineStatus() {
    const std::string& outage = app_.state.lineOutage;
    lineStatus_->setText(QString::fromStdString(outage));
    lineStatus_->setVisible(!outage.empty());
}

}  // namespace tavrel::gui
