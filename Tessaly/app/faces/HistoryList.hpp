#pragma once

#include "Tessaly/app/faces/HistoryRow.hpp"

#include <QAbstractListModel>
#include <vector>

namespace TessalyApp {

/// The Deliver face's History as a list model: one row per run, newest first, each drawn by
/// HistoryDelegate from its HistoryRow. New rows are announced as inserted where they come, rows
/// gone as removed, and a row whose lines differ as changed, so a view keeps its selection on its
/// run and redraws only the rows a change touched; nothing is built again. Main thread only.
class HistoryList : public QAbstractListModel {
    Q_OBJECT
public:
    /// The run id of a row, as a QString.
    static constexpr int runIdRole = Qt::UserRole;
    /// The row itself, a HistoryRow: what HistoryDelegate draws.
    static constexpr int rowRole = Qt::UserRole + 1;

    explicit HistoryList(QObject* parent = nullptr);

    /// Shows `rows`, runs matched by id: the rows that differ from those shown are changed, runs
    /// not shown yet inserted where `rows` has them, runs no longer there removed.
    void setRows(const std::vector<HistoryRow>& rows);
    /// The row shown at `at`, which must be in range.
    const HistoryRow& row(int at) const { return rows_.at(static_cast<std::size_t>(at)); }
    /// The row of run `runId`; -1 when none shows it.
    int rowOf(const std::string& runId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    /// Qt::DisplayRole: the row's lines, one a line (what a screen reader reads); runIdRole;
    /// rowRole.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    /// A row with a share link is editable: the link is selected in a label over it
    /// (HistoryDelegate::createEditor); nothing is ever written back.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<HistoryRow> rows_;
};

} // namespace TessalyApp

Q_DECLARE_METATYPE(TessalyApp::HistoryRow)
