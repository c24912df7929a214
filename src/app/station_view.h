#pragma once
// The station view: a window for a screen across the bench, with one large numbered tile
// per channel and the shift's counters. It draws the same core state as the main window's
// bars and decides nothing of its own.

#include <QWidget>
#include <array>
#include <cstdint>

class QLabel;
class QTimer;

namespace tavrel {
class App;
}

namespace tavrel::gui {

class StationView : public QWidget {
    Q_OBJECT
public:
    explicit StationView(App& app, QWidget* parent = nullptr);

    // Draws the current state now; also done whenever the core state has changed.
    void refresh();

private:
    void drawTile(int channel);
    void drawCounters();
    void drawLineStatus();

    App& app_;
    std::array<QLabel*, 8> tiles_{};
    QLabel* counters_ = nullptr;
    QLabel* lineStatus_ = nullptr;  // the line database's outage, while it lasts
    QTimer* poll_ = nullptr;
    std::uint64_t drawnRevision_ = ~0ull;
};

}  // namespace tavrel::gui
