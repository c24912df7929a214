/*
 * Serves a core grid to a Qt view as a flat table, reading texts from the grid on demand and
 * storing only the content revision last shown. The view learns of changes through refresh, which
 * compares that revision with the grid's.
 */
#include "grid_table_model.h"

#include <QBrush>
#include <QGuiApplication>
#include <QPalette>

GridTableModel::GridTableModel(const tavrel::Grid& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid), shownContent_(grid.contentRevision()) {}

int GridTableModel::rowCount(const QModelIndex& parent) const {
    // Grid row 0 is the header, so 17 grid rows give 16 model rows, and model row 0 reads grid row
    // 1.
    return parent.isValid() ? 0 : grid_.rowCount() - 1;
}

int GridTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : grid_.columnCount();
}

QVariant GridTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole)
        return QString::fromStdString(grid_.cellText(index.row() + 1, index.column()));
    if (role == Qt::BackgroundRole && index.column() == 0)  // the fixed address column
        return QGuiApplication::palette().brush(QPalette::Button);
    return {};
}

QVariant GridTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return QString::fromStdString(grid_.headerCell(section));
    return section + 1;
}

void GridTableModel::refresh() {
    if (shownContent_ != grid_.contentRevision()) {
        // A reset makes the view drop its selection and current cell, so it is kept for a changed
        // revision.
        beginResetModel();
        shownContent_ = grid_.contentRevision();
        endResetModel();
    } else {
        emit headerDataChanged(Qt::Horizontal, 0, grid_.columnCount() - 1);
    }
}
