/*
 * Paints a cell as a background and then its text, taking the text's layout from a cache so that a
 * repeated text is not laid out again at each repaint.
 */
#include "grid_cell_delegate.h"

#include <QPainter>

namespace {
constexpr int kTextIndent = 2;
constexpr qsizetype kMostTextsKept = 8192;
}  // namespace

const QStaticText& GridCellDelegate::laidOut(const QString& text, const QFont& font) const {
    if (auto found = laidOut_.find(text); found != laidOut_.end()) return *found;
    // Clearing the hash, or an insert that makes it grow, invalidates references returned earlier,
    // so use each one before the next call.
    if (laidOut_.size() >= kMostTextsKept) laidOut_.clear();  // addresses and text columns change per view
    QStaticText staticText(text);
    staticText.setTextFormat(Qt::PlainText);
    staticText.setPerformanceHint(QStaticText::AggressiveCaching);
    staticText.prepare(QTransform(), font);
    return *laidOut_.insert(text, staticText);
}

void GridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool selected = option.state & QStyle::State_Selected;
    const QVariant background = index.data(Qt::BackgroundRole);
    if (selected) painter->fillRect(option.rect, option.palette.highlight());
    else if (background.canConvert<QBrush>()) painter->fillRect(option.rect, background.value<QBrush>());

    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) return;
    const QStaticText& staticText = laidOut(text, option.font);
    // Centres the text vertically: a 20 pixel row with a 14 pixel font height starts it 3 pixels
    // down.
    const int top = option.rect.top() + (option.rect.height() - option.fontMetrics.height()) / 2;
    painter->save();
    // The text is not shortened to fit, so without the clip a long one would run into the next
    // cell.
    painter->setClipRect(option.rect);
    painter->setFont(option.font);
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text));
    painter->drawStaticText(option.rect.left() + kTextIndent, top, staticText);
    painter->restore();
}
