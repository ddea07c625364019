#include "state/archive/ArchiveTableView.h"

#include "Archive.h"

#include <QHeaderView>

namespace {

constexpr int kDateColumn = 1;
constexpr int kDateColumnWidth = 96;
constexpr int kRowHeight = 18;
constexpr int kRowsMeasured = 64;

} // namespace

void ArchTableModel::SetTable(const ArchTable *table)
{
    beginResetModel();
    table_ = table;
    if (table_)
        columns_ = ArchColumnCount(*table_);
    endResetModel();
}

int ArchTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return table_ ? ArchRowCount(*table_) : 2;
}

int ArchTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns_;
}

QVariant ArchTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return table_ ? ArchCellText(*table_, index.column(), index.row()) : QString();
    if (role == Qt::BackgroundRole && index.row() == 0)
        return QPalette().brush(QPalette::Button); // the caption row, like a fixed row of the string grids
    return {};
}

QVariant ArchTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The caption row, shown again as the header, which stays in view while the records scroll.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return table_ ? ArchCellText(*table_, section, 0) : QString();
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ArchTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() == 0)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

ArchiveTableView::ArchiveTableView(QWidget *parent) : QTableView(parent), model_(this)
{
    setModel(&model_);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    // Widths from the captions and the first records: the records of a column all have the same form.
    horizontalHeader()->setResizeContentsPrecision(kRowsMeasured);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setMinimumSectionSize(4);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(false); // Tab moves between the window's controls
    setWordWrap(false);
}

void ArchiveTableView::ShowTable(const ArchTable &table)
{
    model_.SetTable(&table);
    HideCaptionRow();
    resizeColumnsToContents();
    SetColWidth(kDateColumn, std::max(kDateColumnWidth, columnWidth(kDateColumn)));
}

void ArchiveTableView::Clear()
{
    model_.SetTable(nullptr);
    HideCaptionRow();
}

void ArchiveTableView::HideCaptionRow()
{
    // Row 0 stays in the table for the cell interface; the header shows it.
    setRowHidden(0, true);
}

int ArchiveTableView::ColCount() const
{
    return model_.columnCount();
}

int ArchiveTableView::RowCount() const
{
    return model_.rowCount();
}

QString ArchiveTableView::Cells(int col, int row) const
{
    return model_.data(model_.index(row, col)).toString();
}

void ArchiveTableView::SetColWidth(int col, int width)
{
    setColumnWidth(col, width);
}
