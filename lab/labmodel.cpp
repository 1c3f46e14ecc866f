/*
 * A table model that holds ready-made views of the monitor's rows, and a proxy that sorts them.
 * views_ matches monitor_.Rows() index for index: RowsReset rebuilds it whole, while RowsUpdated
 * and the one-second timer go through Refresh, which makes a view again, compares it with the one
 * kept and emits only the cells that differ. data answers from views_ alone and does not ask the
 * monitor. A newly shown field therefore has to be taken into ChangedColumns too, or the table may
 * go on showing its old value.
 */
#include "lab/labmodel.h"

#include <QBrush>
#include <QColor>

namespace {

// An empty optional gives an invalid QVariant, the mark by which lessThan puts a row last.
QVariant Key(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant();
}

} // namespace

// Level sets the background and Stale the text colour, so a change in either touches the whole
// row: 11 columns give (1 << 11) - 1 = 2047. With the colours equal, a change of Volts alone gives
// 1 << 4 = 16.
unsigned ChangedColumns(const StationRowView& a, const StationRowView& b) {
    // The row's colours: every cell.
    if (a.Level != b.Level || a.Stale != b.Stale) return (1u << LabModel::ColumnCount) - 1;
    unsigned changed = 0;
    const auto mark = [&changed](int column, bool moved) {
        if (moved) changed |= 1u << column;
    };
    // The tip belongs to this column because data gives it as the Station cell's tooltip.
    mark(LabModel::Station, a.Name != b.Name || a.Tip != b.Tip);
    mark(LabModel::Instrument, a.Instrument != b.Instrument);
    mark(LabModel::Link, a.Link != b.Link);
    mark(LabModel::Test, a.Test != b.Test);
    // The key is compared besides the text, since a value can move by less than the text shows and
    // still change the sorting.
    mark(LabModel::Volts, a.Volts != b.Volts || a.VoltsKey != b.VoltsKey);
    mark(LabModel::Age, a.Age != b.Age || a.AgeKey != b.AgeKey);
    mark(LabModel::Elapsed, a.Elapsed != b.Elapsed || a.ElapsedKey != b.ElapsedKey);
    mark(LabModel::Remaining, a.Remaining != b.Remaining || a.RemainingKey != b.RemainingKey);
    mark(LabModel::ProjectedEnd, a.ProjectedEnd != b.ProjectedEnd || a.ProjectedKey != b.ProjectedKey);
    mark(LabModel::Waiting, a.Waiting != b.Waiting || a.WaitingKey != b.WaitingKey);
    mark(LabModel::Sign, a.Sign != b.Sign);
    return changed;
}

LabModel::LabModel(LabMonitor& monitor, QObject* parent) : QAbstractTableModel(parent), monitor_(monitor) {
    connect(&monitor_, &LabMonitor::RowsReset, this, &LabModel::Reset);
    connect(&monitor_, &LabMonitor::RowsUpdated, this, &LabModel::Refresh);
    ages_.setInterval(1000);
    connect(&ages_, &QTimer::timeout, this, &LabModel::RefreshAll);
    ages_.start();
    Reset();
}

// The observer is called only after endResetModel, so one that reads the model finds the new rows.
void LabModel::Reset() {
    beginResetModel();
    const qint64 now = LabClockMs();
    views_.clear();
    for (int k = 0; k < int(monitor_.Rows().size()); ++k)
        views_.push_back(monitor_.Present(k, now));
    endResetModel();
    if (observer_)
        for (int k = 0; k < int(views_.size()); ++k)
            observer_(monitor_.Rows()[std::size_t(k)].Station.Folder, views_[std::size_t(k)]);
}

void LabModel::Refresh(const QList<int>& rows) {
    const qint64 now = LabClockMs();
    for (int k : rows) {
        if (k < 0 || k >= int(views_.size())) continue;
        StationRowView view = monitor_.Present(k, now);
        // Told before the comparison, so the observer hears of each view made, changed or not.
        if (observer_) observer_(monitor_.Rows()[std::size_t(k)].Station.Folder, view);
        StationRowView& old = views_[std::size_t(k)];
        if (view == old) continue;
        const unsigned changed = ChangedColumns(old, view);
        // Stored before the signal, as a table answering dataChanged reads the cell back through
        // data.
        old = std::move(view);
        // Cell by cell: a table view repaints the rectangle of one cell, but its whole viewport for a
        // range of cells, and a station writing each second moves one or two of them.
        for (int column = 0; column < ColumnCount; ++column)
            if (changed & (1u << column)) emit dataChanged(index(k, column), index(k, column));
    }
}

void LabModel::RefreshAll() {
    QList<int> all;
    all.reserve(int(views_.size()));
    for (int k = 0; k < int(views_.size()); ++k)
        all << k;
    Refresh(all);
}

int LabModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(views_.size());
}

int LabModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LabModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    // titles and tips are indexed by LabModel::Column; a new column needs an entry in both, at its
    // own place.
    static const char16_t* const titles[] = {u"Станция",   u"Прибор",    u"Связь",   u"Испытание",
                                             u"U, В",      u"Возраст U", u"Прошло",  u"Осталось",
                                             u"Окончание", u"Ждут",      u"Внимание"};
    static const char16_t* const tips[] = {
        u"Объект испытания или папка станции",
        u"Адрес прибора",
        u"Связь станции с прибором и сколько её нет",
        u"Режим прибора",
        u"Последнее показание",
        u"Сколько прошло с последнего показания",
        u"Время от начала испытания",
        u"До заданного времени окончания",
        u"Как и когда испытание окончилось; пока оно идёт, когда напряжение дойдёт до напряжения окончания "
        u"(прогноз станции)",
        u"Показаний в памяти прибора, ещё не принятых станцией",
        u"Что требует внимания"};
    if (section < 0 || section >= ColumnCount) return {};
    if (role == Qt::DisplayRole) return QString::fromUtf16(titles[section]);
    if (role == Qt::ToolTipRole) return QString::fromUtf16(tips[section]);
    return {};
}

QVariant LabModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(views_.size())) return {};
    const StationRowView& v = views_[std::size_t(index.row())];
    const auto text = [&v](int column) -> const QString& {
        switch (column) {
        case Station:
            return v.Name;
        case Instrument:
            return v.Instrument;
        case Link:
            return v.Link;
        case Test:
            return v.Test;
        case Volts:
            return v.Volts;
        case Age:
            return v.Age;
        case Elapsed:
            return v.Elapsed;
        case Remaining:
            return v.Remaining;
        case ProjectedEnd:
            return v.ProjectedEnd;
        case Waiting:
            return v.Waiting;
        default:
            return v.Sign;
        }
    };
    switch (role) {
    case Qt::DisplayRole:
        return text(index.column());
    case Qt::ToolTipRole:
        if (index.column() == Station) return v.Tip;
        if (index.column() == Sign) return v.Sign;
        return {};
    case Qt::BackgroundRole:
        if (v.Level == Attention::Act) return QBrush(QColor(0xf6, 0xc8, 0xc8));
        if (v.Level == Attention::Look) return QBrush(QColor(0xfa, 0xec, 0xb0));
        return {};
    case Qt::ForegroundRole:
        return QBrush(v.Stale ? QColor(0x70, 0x70, 0x70) : QColor(Qt::black));
    case SortRole:
        // Sorting by text would put 10 before 9, so the numeric columns give their keys; Station,
        // Instrument, Link and Test fall through to their text.
        switch (index.column()) {
        case Volts:
            return Key(v.VoltsKey);
        case Age:
            return Key(v.AgeKey);
        case Elapsed:
            return Key(v.ElapsedKey);
        case Remaining:
            return Key(v.RemainingKey);
        case ProjectedEnd:
            return Key(v.ProjectedKey);
        case Waiting:
            return Key(v.WaitingKey);
        case Sign:
            return int(v.Level);
        default:
            return text(index.column());
        }
    default:
        return {};
    }
}

bool LabSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const QVariant a = left.data(LabModel::SortRole);
    const QVariant b = right.data(LabModel::SortRole);
    const bool descending = sortOrder() == Qt::DescendingOrder;
    // Unknown values last in either order.
    if (!a.isValid() || !b.isValid()) {
        // Two unknowns count as equal; answering true both ways round would break the strict
        // ordering that the sort relies on.
        if (a.isValid() == b.isValid()) return false;
        // A descending sort puts the greater value first, so unknown has to count as the greatest
        // when ascending and the least when descending. Of 5 and unknown, ascending makes
        // lessThan(5, unknown) true and descending makes lessThan(unknown, 5) true: 5 comes first
        // both times.
        return descending ? !a.isValid() : a.isValid();
    }
    // Both cells are of one column, so the type of a speaks for b.
    if (a.typeId() == QMetaType::QString) return QString::localeAwareCompare(a.toString(), b.toString()) < 0;
    return a.toDouble() < b.toDouble();
}
