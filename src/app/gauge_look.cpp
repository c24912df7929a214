#include "gauge_look.h"

namespace tavrel::gui {
namespace {

const QColor kRunning(0x1f, 0x4f, 0xd8);
const QColor kPassed(0x1a, 0x9e, 0x3a);
const QColor kFailed(0xd0, 0x1c, 0x1c);
const QColor kAbsent(0x90, 0x90, 0x90);
const QColor kAbandoned(0xc0, 0x7a, 0x00);

QColor SpecColour(GaugeColor colour) { return colour == GaugeColor::Red ? kFailed : kRunning; }

}  // namespace

// Running bars show the command's percent, which never falls; idle bars keep the gauge's
// own maximum and progress.
GaugeLook LookOf(const Gauge& gauge) {
    const QString text = QString::fromStdString(gauge.text());
    switch (gauge.state()) {
    case GaugeState::Running: return {text, kRunning, 100, gauge.percent()};
    case GaugeState::Passed: return {text, kPassed, 100, 100};
    case GaugeState::Failed: return {text, kFailed, 100, 100};
    case GaugeState::Abandoned: return {text, kAbandoned, 100, gauge.percent()};
    case GaugeState::Absent: return {text, kAbsent, 100, 0};
    case GaugeState::Idle: break;
    }
    return {QString(), SpecColour(gauge.color()), gauge.maximum(), gauge.progress()};
}

}  // namespace tavrel::gui
