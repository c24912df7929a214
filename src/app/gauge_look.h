#pragma once
// How a channel's state is drawn, on its bar in the main window and on its tile in the
// station view alike: one colour per state, so the two never disagree.

#include <QColor>
#include <QString>

#include "shell/controls.h"

namespace tavrel::gui {

struct GaugeLook {
    QString text;   // empty when idle
    QColor colour;  // the fill
    int maximum;
    int value;
};

GaugeLook LookOf(const Gauge& gauge);

}  // namespace tavrel::gui
