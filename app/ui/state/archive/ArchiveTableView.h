// The data archive table of a state page: up to 3626 rows of 17 cells. It offers the cell interface of
// StringGrid (cells by column and row, one fixed caption row, shown as the header that stays in view)
// over a model that makes each cell's text from the decoded records only when the cell is shown, so a
// full archive appears at once.
#pragma once

#include "LoopArchive.h"

#include <QAbstractTableModel>
#include <QTableView>

class ArchTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    using QAbstractTableModel::QAbstractTableModel;

    // Shows the table (which must outlive the model or the next call); nullptr empties every cell.
    void SetTable(const ArchTable *table);
    const ArchTable *Table() const { return table_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

  private:
    const ArchTable *table_ = nullptr;
    int columns_ = 17; // an emptied table keeps the columns it had
};

class ArchiveTableView : public QTableView {
    Q_OBJECT

  public:
    explicit ArchiveTableView(QWidget *parent = nullptr);

    // The table built last for the loop: captions in row 0, a record a row.
    void ShowTable(const ArchTable &table);
    // Every cell emptied, two rows.
    void Clear();

    int ColCount() const;
    int RowCount() const;
    int FixedRows() const { return 1; }
    QString Cells(int col, int row) const;
    void SetColWidth(int col, int width);

  private:
    void HideCaptionRow();

    ArchTableModel model_;
};
