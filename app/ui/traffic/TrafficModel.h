// The rows of the traffic log for a view. It reads the log by serial number and follows it in batches
// (Refresh), so the worker adding entries never makes the view repaint per exchange. Each row's texts
// are made once, when the row comes in: a repaint only reads them.
#pragma once

#include "TrafficLog.h"

#include <QAbstractTableModel>
#include <cstdint>
#include <deque>
#include <vector>

class TrafficModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { kTime, kAddress, kCommand, kRequest, kAnswer, kOutcome, kColumnCount };

    explicit TrafficModel(const TrafficLog &log, QObject *parent = nullptr);

    // Takes in what the log gained and drops what it lost since the last call.
    void Refresh();
    // The request and answer columns, shown in a fixed-pitch font.
    static bool IsBytesColumn(int column);
    // The entry shown in this row, or nothing when the log has already let it go.
    std::optional<TrafficEntry> Entry(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    struct RowText {
        std::vector<QString> fields; // per column; empty when the log had already let the entry go
        bool ok = true;
    };
    void TakeIn(std::uint64_t end);

    const TrafficLog &log_;
    std::deque<RowText> rows_; // from serial first_ on
    std::uint64_t first_ = 0; // serial of row 0
    std::uint64_t end_ = 0;   // serial after the last row
};
