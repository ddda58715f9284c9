#pragma once

#include "core/sheet/SpecRow.hpp"
#include "support/time/TimeText.hpp"

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <vector>

namespace TessalyApp {

/// The Spec Sheet's rows as the face's table shows them: one table row per Spec Sheet row, in
/// the sheet's order. A new sheet changes only the rows that differ, so a view redraws the row
/// an edit touched and never builds the table again. Staleness is judged each time a cell is
/// asked for, so a row turns red in an open window at its next drawing. Main thread only.
class SpecSheetTable : public QAbstractTableModel {
    Q_OBJECT
public:
    using Clock = std::function<Support::TimePoint()>;

    enum Column { target, kind, format, lufs, peak, verified, notes, edit };
    static constexpr int columnTotal = edit + 1;
    /// The look of a cell's text as a Style colour name: Style::red for a stale row's target and
    /// verified date, Style::dimmed for a fresh row's date, empty for the primary colour.
    static constexpr int colourRole = Qt::UserRole;

    explicit SpecSheetTable(Clock now, QObject* parent = nullptr);

    /// The column titles, left to right; the last, over the Edit buttons, is empty.
    static const QStringList& titles();

    /// Shows `rows`: rows that differ from those shown are announced as changed, rows past the
    /// end of the shown ones as inserted, missing ones at the end as removed.
    void setRows(const std::vector<TessalyCore::SpecRow>& rows);
    /// The row shown at `at`, which must be in range.
    const TessalyCore::SpecRow& row(int at) const { return rows_.at(static_cast<std::size_t>(at)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QString colourOf(const TessalyCore::SpecRow& row, int column) const;

    Clock now_;
    std::vector<TessalyCore::SpecRow> rows_;
};

} // namespace TessalyApp
