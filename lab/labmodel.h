#pragma once

#include "lab/labmonitor.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QTimer>

#include <functional>
#include <vector>

// The overview's table: one row a station, its texts made again when a look brings news and once a
// second for the ages; a view repaints only the rows whose texts changed.
class LabModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Station,
        Instrument,
        Link,
        Test,
        Volts,
        Age,
        Elapsed,
        Remaining,
        ProjectedEnd,
        Waiting,
        Sign,
        ColumnCount
    };
    // The value a column sorts by: a number, or text; none sorts last.
    static constexpr int SortRole = Qt::UserRole;

    explicit LabModel(LabMonitor& monitor, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const StationRowView& View(int row) const { return views_[std::size_t(row)]; }
    // Called with each row's view whenever it is made (the notices follow them).
    void SetViewObserver(std::function<void(const QString& folder, const StationRowView& view)> observer) {
        observer_ = std::move(observer);
    }
    // Makes every row's texts again now (the ages move on).
    void RefreshAll();

private:
    void Reset();
    void Refresh(const QList<int>& rows);

    LabMonitor& monitor_;
    std::vector<StationRowView> views_;
    std::function<void(const QString&, const StationRowView&)> observer_;
    QTimer ages_;
};

// The columns whose texts or sort keys differ between two views of a row, a bit a column (1 << column);
// all of them when the row's colours differ.
unsigned ChangedColumns(const StationRowView& a, const StationRowView& b);

// Sorts by LabModel::SortRole, unknown values last whichever the order.
class LabSortModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
