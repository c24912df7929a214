#pragma once
// Paints the hex grids' cells: plain text on a plain background. The style's own item
// painting lays every cell out as rich text; a screen of hex rows is some 500 cells
// of two characters, which it paints several times slower than this.

#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

class GridCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // Hex grids repeat the same few hundred texts: each is laid out once.
    const QStaticText& laidOut(const QString& text, const QFont& font) const;
    mutable QHash<QString, QStaticText> laidOut_;
};
