/*
 * Mirrors a window of the log as table rows, where row r is the entry with serial first_ + r.
 * Refresh compares the log's range with first_ and end_, removes rows at the front, then adds rows
 * at the back through TakeIn. Painting reads the stored texts, while Entry goes back to the log.
 */
#include "traffic/TrafficModel.h"

#include "TrafficWording.h"

#include <QBrush>
#include <QFontDatabase>
#include <QPalette>

#include <algorithm>

TrafficModel::TrafficModel(const TrafficLog &log, QObject *parent) : QAbstractTableModel(parent), log_(log)
{
    const auto [first, end] = log_.Range();
    first_ = end_ = first;
    TakeIn(end);
}

void TrafficModel::TakeIn(std::uint64_t end)
{
    for (; end_ < end; ++end_) {
        const std::optional<TrafficEntry> entry = log_.At(end_);
        // An entry can be gone between Range and At. It still gets an empty row, since skipping it
        // would shift each later row off its serial.
        rows_.push_back(entry ? RowText{TrafficFields(*entry), entry->ok} : RowText{});
    }
}

void TrafficModel::Refresh()
{
    const auto [first, end] = log_.Range();
    if (first > first_) {
        // Holding 10 to 14 while the log has 12 to 17, two rows go and three come in as rows 3 to
        // 5. If the log starts at 20 instead, min limits the removal to the five rows held, and
        // both serials then jump to 20.
        const std::uint64_t gone = std::min(first, end_) - first_;
        if (gone > 0) {
            beginRemoveRows({}, 0, static_cast<int>(gone) - 1);
            // Changed between begin and end together with rows_, so that rowCount matches the rows
            // when the view is told.
            first_ += gone;
            rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(gone));
            endRemoveRows();
        }
        first_ = first;
        end_ = std::max(end_, first);
    }
    if (end > end_) {
        beginInsertRows({}, rowCount(), rowCount() + static_cast<int>(end - end_) - 1);
        TakeIn(end);
        endInsertRows();
    }
}

std::optional<TrafficEntry> TrafficModel::Entry(int row) const
{
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    return log_.At(first_ + static_cast<std::uint64_t>(row));
}

int TrafficModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(end_ - first_);
}

int TrafficModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

bool TrafficModel::IsBytesColumn(int column)
{
    return column == kRequest || column == kAnswer;
}

QVariant TrafficModel::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || index.row() >= rowCount())
        return {};
    const RowText &row = rows_[static_cast<std::size_t>(index.row())];
    if (row.fields.empty())
        return {};
    switch (role) {
    // TrafficFields has to give a text for each column, as at() throws on a missing one.
    case Qt::DisplayRole: return row.fields.at(static_cast<std::size_t>(index.column()));
    case Qt::ForegroundRole: // failures stand out in a long list
        return row.ok ? QVariant() : QVariant(QBrush(Qt::red));
    case Qt::FontRole: // bytes line up in columns, so that a frame can be read across rows
        return IsBytesColumn(index.column()) ? QVariant(QFontDatabase::systemFont(QFontDatabase::FixedFont))
                                             : QVariant();
    case Qt::ToolTipRole: { // a long frame or outcome whole, where the column cuts it
        const QString &text = row.fields.at(static_cast<std::size_t>(index.column()));
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    default: return {};
    }
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char *const kCaptions[kColumnCount] = {"Время",  "Адрес", "Команда",
                                                        "Запрос", "Ответ", "Итог"};
    return QString::fromUtf8(kCaptions[section]);
}
