#pragma once
// The message panel's widget: draws only the lines in sight, straight from the core's
// store, so a panel of a million lines appends, scrolls and paints as fast as an empty
// one and holds no copy of the text. Selection is by whole lines; Ctrl+C copies them.

#include <QAbstractScrollArea>
#include <QTimer>
#include <cstddef>

namespace tavrel {
class PanelLines;
}

namespace tavrel::gui {

class MessageMemo final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit MessageMemo(QWidget* parent = nullptr);

    // The lines shown; the owner reports every change through the two calls below.
    void setLines(const PanelLines* lines);
    void lineAppended();
    void linesCleared();

    bool hasSelection() const { return anchor_ >= 0; }
    // The selected lines, joined by line feeds.
    QString selectedText() const;
    QString toPlainText() const;
    void selectAll();
    void clearSelection();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::ptrdiff_t lineCount() const;
    int lineHeight() const;
    int wholeLinesInView() const;
    std::ptrdiff_t lineAt(int y) const;
    void noteWidth(std::ptrdiff_t line);
    void updateScrollRanges();
    void refreshAfterAppends();
    void extendSelectionTo(std::ptrdiff_t line);
    QString joinedLines(std::ptrdiff_t first, std::ptrdiff_t last) const;

    const PanelLines* lines_ = nullptr;
    std::ptrdiff_t anchor_ = -1;  // selection: from anchor_ to cursor_, both included
    std::ptrdiff_t cursor_ = -1;
    int widestPixels_ = 0;
    std::size_t widestBytes_ = 0;
    bool following_ = true;  // the newest line stays in sight until the operator scrolls back
    QTimer refresh_;         // appends of one event-loop pass redraw once
};

}  // namespace tavrel::gui
