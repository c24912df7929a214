/*
 * Paints a panel of text lines straight from a store it only points to; the vertical bar counts
 * lines, the horizontal one pixels. An append measures the new line and starts a zero-interval
 * timer, whose handler resets the scroll ranges, returns to the end if the view was following it,
 * and repaints. A clear, a resize or a new store updates at once instead. Mouse and keys set
 * anchor_ and cursor_, line indexes that painting and copying read in either order. The store must
 * stay alive while it is set here, and its owner must report changes.
 */
#include "message_memo.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "engine/panel_lines.h"

namespace tavrel::gui {
namespace {

constexpr int kLeftMargin = 4;

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

MessageMemo::MessageMemo(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // Every range change of a scroll bar queues an event of its own; at a line per
    // append they would pile up faster than the window could take them.
    refresh_.setSingleShot(true);
    refresh_.setInterval(0);
    connect(&refresh_, &QTimer::timeout, this, &MessageMemo::refreshAfterAppends);
}

// The cached widths belong to one store and one font, so both are reset and every line is offered
// to noteWidth again. With null, lineCount() is 0 and the loop does nothing.
void MessageMemo::setLines(const PanelLines* lines) {
    lines_ = lines;
    widestPixels_ = 0;
    widestBytes_ = 0;
    clearSelection();
    for (std::ptrdiff_t i = 0; i < lineCount(); ++i) noteWidth(i);
    following_ = true;
    refreshAfterAppends();
}

void MessageMemo::lineAppended() {
    // The line must already be in the store when this is called, because the last index is taken
    // as the new one.
    noteWidth(lineCount() - 1);
    if (!refresh_.isActive()) refresh_.start();
}

void MessageMemo::refreshAfterAppends() {
    // Changing the ranges can move the bar, and scrollContentsBy then overwrites following_. With
    // 100 lines, 10 in view and the bar at 85, growing to 20 in view cuts the maximum to 80 and
    // pushes the bar onto it, which would look like following; the saved value keeps the view as
    // the operator left it.
    const bool following = following_;
    updateScrollRanges();
    if (following) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    following_ = following;
    viewport()->update();
}

void MessageMemo::linesCleared() {
    widestPixels_ = 0;
    widestBytes_ = 0;
    clearSelection();
    following_ = true;
    updateScrollRanges();
    viewport()->update();
}

std::ptrdiff_t MessageMemo::lineCount() const {
    return lines_ ? static_cast<std::ptrdiff_t>(lines_->size()) : 0;
}

// At least 1, because lineAt, paintEvent and wholeLinesInView divide by it.
int MessageMemo::lineHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

// A line cut off at the bottom does not count: 105 pixels at 20 a line give 5. The last line can
// therefore be scrolled fully into sight.
int MessageMemo::wholeLinesInView() const { return std::max(1, viewport()->height() / lineHeight()); }

std::ptrdiff_t MessageMemo::lineAt(int y) const {
    // Division truncates towards zero, so positions above the view need their own branch: at 20
    // pixels a line, y = -5 gives one line up and y = -25 two. Dragging past the top edge scrolls
    // back this way.
    const std::ptrdiff_t line = verticalScrollBar()->value() + (y < 0 ? -1 - (-y / lineHeight()) : y / lineHeight());
    // An empty store still yields 0, which is no valid line, so callers check for lines or an
    // anchor first.
    return std::clamp<std::ptrdiff_t>(line, 0, std::max<std::ptrdiff_t>(0, lineCount() - 1));
}

// Measuring every line would cost more than storing it: only a line longer in bytes
// than every line before it is measured. A shorter line of wider glyphs may reach a few
// pixels past the scroll range.
void MessageMemo::noteWidth(std::ptrdiff_t line) {
    if (line < 0) return;
    const std::string_view text = (*lines_)[static_cast<std::size_t>(line)];
    if (text.size() <= widestBytes_) return;
    widestBytes_ = text.size();
    // More bytes need not mean more pixels, since one UTF-8 character may take several bytes; the
    // maximum keeps the range from shrinking.
    widestPixels_ = std::max(widestPixels_, fontMetrics().horizontalAdvance(ToQString(text)));
}

void MessageMemo::updateScrollRanges() {
    const int inView = wholeLinesInView();
    QScrollBar* vertical = verticalScrollBar();
    // The bar's value is the index of the top line: 100 lines with 10 in view give a maximum of
    // 90.
    vertical->setRange(0, static_cast<int>(std::max<std::ptrdiff_t>(0, lineCount() - inView)));
    vertical->setPageStep(inView);
    vertical->setSingleStep(1);
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, widestPixels_ + 2 * kLeftMargin - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(fontMetrics().averageCharWidth() * 2);
}

void MessageMemo::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette& colours = palette();
    const int height = lineHeight();
    const int ascent = fontMetrics().ascent();
    const int x = kLeftMargin - horizontalScrollBar()->value();
    const std::ptrdiff_t first = verticalScrollBar()->value();
    // Reaches past the last whole line so that one cut off by the bottom edge is drawn too. An
    // empty store gives -1, and the loop does not run.
    const std::ptrdiff_t last = std::min(lineCount() - 1, first + viewport()->height() / height + 1);
    const std::ptrdiff_t selFirst = std::min(anchor_, cursor_), selLast = std::max(anchor_, cursor_);
    for (std::ptrdiff_t line = first; line <= last; ++line) {
        const int top = static_cast<int>(line - first) * height;
        const bool selected = anchor_ >= 0 && line >= selFirst && line <= selLast;
        if (selected) painter.fillRect(0, top, viewport()->width(), height, colours.highlight());
        painter.setPen(selected ? colours.highlightedText().color() : colours.text().color());
        painter.drawText(x, top + ascent, ToQString((*lines_)[static_cast<std::size_t>(line)]));
    }
}

void MessageMemo::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    refreshAfterAppends();
}

void MessageMemo::scrollContentsBy(int, int) {
    // Returning to the bottom by any means turns following on again, and scrolling away turns it
    // off. Sideways moves also arrive here but leave the vertical comparison unchanged.
    following_ = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    viewport()->update();
}

void MessageMemo::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Widths measured in the old font no longer hold. Setting the same store again also drops
        // the selection and goes to the newest line.
        setLines(lines_);
    }
}

void MessageMemo::mousePressEvent(QMouseEvent* event) {
    if (lineCount() == 0) return;
    if (event->button() == Qt::LeftButton) {
        const std::ptrdiff_t line = lineAt(event->position().toPoint().y());
        if ((event->modifiers() & Qt::ShiftModifier) && anchor_ >= 0) {
            extendSelectionTo(line);
        } else {
            anchor_ = cursor_ = line;
            viewport()->update();
        }
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void MessageMemo::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && anchor_ >= 0) extendSelectionTo(lineAt(event->position().toPoint().y()));
}

void MessageMemo::extendSelectionTo(std::ptrdiff_t line) {
    cursor_ = line;
    QScrollBar* bar = verticalScrollBar();
    if (line < bar->value()) bar->setValue(static_cast<int>(line));
    else if (line >= bar->value() + wholeLinesInView()) bar->setValue(static_cast<int>(line - wholeLinesInView() + 1));
    viewport()->update();
}

void MessageMemo::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        if (hasSelection()) QApplication::clipboard()->setText(selectedText());
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Home: bar->setValue(0); return;
    case Qt::Key_End: bar->setValue(bar->maximum()); return;
    default: QAbstractScrollArea::keyPressEvent(event);  // arrows and pages scroll
    }
}

void MessageMemo::selectAll() {
    if (lineCount() == 0) return;
    anchor_ = 0;
    cursor_ = lineCount() - 1;
    viewport()->update();
}

void MessageMemo::clearSelection() {
    anchor_ = cursor_ = -1;
    viewport()->update();
}

// Bounds are inclusive and must lie in the store; a last below first gives an empty string, which
// is how toPlainText handles an empty store.
QString MessageMemo::joinedLines(std::ptrdiff_t first, std::ptrdiff_t last) const {
    std::string text;
    for (std::ptrdiff_t line = first; line <= last; ++line) {
        if (line > first) text += '\n';
        text += (*lines_)[static_cast<std::size_t>(line)];
    }
    return QString::fromStdString(text);
}

QString MessageMemo::selectedText() const {
    if (!hasSelection()) return {};
    return joinedLines(std::min(anchor_, cursor_), std::max(anchor_, cursor_));
}

QString MessageMemo::toPlainText() const { return joinedLines(0, lineCount() - 1); }

}  // namespace tavrel::gui
