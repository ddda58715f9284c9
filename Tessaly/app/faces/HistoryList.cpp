/*
 * Turns a newly built History into the smallest run of model signals, so attached views follow
 * along without a reset. setRows walks the given rows against rows_ in one pass, and rows_ is the
 * single state that the other methods read. data, flags and rowOf work from what the last setRows
 * left there.
 */
#include "Tessaly/app/faces/HistoryList.hpp"

#include <unordered_set>

namespace TessalyApp {

// Starts empty; rows come with setRows.
HistoryList::HistoryList(QObject* parent) : QAbstractListModel(parent) {}

// Before each step the first `at` rows already equal the first `at` given ones. Shown A B C and
// given N A C, N is inserted at 0, A matches, B is removed and C matches.
void HistoryList::setRows(const std::vector<HistoryRow>& rows) {
    std::unordered_set<std::string> given;
    for (const auto& row : rows)
        given.insert(row.runId);
    // The runs shown from `at` on, to tell a run that comes later from one that is new.
    std::unordered_set<std::string> shownLater;
    for (const auto& row : rows_)
        shownLater.insert(row.runId);
    // A run that moved up is reached by removing those before it, which are inserted again when
    // their turn comes.
    std::size_t at = 0;
    for (const HistoryRow& next : rows) {
        // Runs gone, or out of their place, go before the next one comes.
        while (at < rows_.size() && rows_[at].runId != next.runId &&
               (!given.contains(rows_[at].runId) || shownLater.contains(next.runId))) {
            const int index = static_cast<int>(at);
            beginRemoveRows({}, index, index);
            // Must come before the erase below, which destroys the row the id is read from.
            shownLater.erase(rows_[at].runId);
            rows_.erase(rows_.begin() + index);
            endRemoveRows();
        }
        const int index = static_cast<int>(at);
        if (at < rows_.size() && rows_[at].runId == next.runId) {
            if (!(rows_[at] == next)) {
                rows_[at] = next;
                Q_EMIT dataChanged(this->index(index), this->index(index));
            }
        } else {
            beginInsertRows({}, index, index);
            rows_.insert(rows_.begin() + index, next);
            endInsertRows();
        }
        shownLater.erase(next.runId);
        ++at;
    }
    // Whatever is left lies after the last given row. The guard keeps an empty range, whose last
    // row would precede its first, from being announced.
    if (at < rows_.size()) {
        beginRemoveRows({}, static_cast<int>(at), static_cast<int>(rows_.size()) - 1);
        rows_.resize(at);
        endRemoveRows();
    }
}

int HistoryList::rowOf(const std::string& runId) const {
    for (std::size_t at = 0; at < rows_.size(); ++at)
        if (rows_[at].runId == runId) return static_cast<int>(at);
    return -1;
}

int HistoryList::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows of a list have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

Qt::ItemFlags HistoryList::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    // The range is checked first because row() throws past the end.
    if (index.isValid() && index.row() < rowCount())
        for (const auto& line : row(index.row()).lines)
            if (line.look == HistoryRow::Line::Look::shareLink) flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant HistoryList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const HistoryRow& shown = row(index.row());
    if (role == runIdRole) return QString::fromStdString(shown.runId);
    if (role == rowRole) return QVariant::fromValue(shown);
    if (role != Qt::DisplayRole) return {};
    QStringList lines;
    for (const auto& line : shown.lines)
        lines << QString::fromStdString(line.text);
    return lines.join('\n');
}

} // namespace TessalyApp
