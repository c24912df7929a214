#pragma once
// Shows a core Grid in a QTableView: the grid's first row is the horizontal header and
// every data cell is formatted only when the view asks for it.

#include <QAbstractTableModel>

#include "shell/controls.h"

class GridTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    GridTableModel(const tavrel::Grid& grid, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Reloads when the grid's content changed, refreshes the header otherwise.
    void refresh();

private:
    const tavrel::Grid& grid_;
    std::uint64_t shownContent_;
};
