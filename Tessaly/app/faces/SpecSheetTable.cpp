/*
 * Holds a copy of the sheet's rows and answers the view's questions about them cell by cell.
 * setRows() compares the new sheet with that copy by position and announces the differences as
 * removals, changes and insertions, in that order. data() formats text on demand and takes colours
 * from colourOf(), which reads the clock at each call for the two columns that can turn red; no
 * colour is stored.
 */
#include "Tessaly/app/faces/SpecSheetTable.hpp"

#include "Tessaly/app/faces/FaceText.hpp"
#include "Tessaly/app/widgets/PlainToolTip.hpp"
#include "Tessaly/app/windows/Style.hpp"

#include <QBrush>
#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace TessalyApp {

using TessalyCore::SpecRow;

SpecSheetTable::SpecSheetTable(Clock now, QObject* parent) : QAbstractTableModel(parent), now_(std::move(now)) {}

const QStringList& SpecSheetTable::titles() {
    // The order has to match the Column enum, because headerData() looks a title up by section
    // number.
    static const QStringList titles{"Target",        "Kind",     "Format", "LUFS",
                                    "TP / headroom", "Verified", "Notes",  ""};
    return titles;
}

// Rows are matched by position, not by id: going from A B C D to A C D removes the last row and
// announces rows 1 and 2 as changed.
void SpecSheetTable::setRows(const std::vector<SpecRow>& rows) {
    const int shown = static_cast<int>(rows_.size());
    const int next = static_cast<int>(rows.size());
    if (next < shown) {
        beginRemoveRows({}, next, shown - 1);
        rows_.resize(rows.size());
        endRemoveRows();
    }
    // Runs of changed rows, each announced once: a save changes one row, a connect may change many.
    int first = -1;
    // `end` is one past the run: with rows 2 and 3 changed, the equal row 4 calls announce(4),
    // which reports 2 to 3. Without an open run it does nothing.
    const auto announce = [&](int end) {
        if (first < 0) return;
        Q_EMIT dataChanged(index(first, 0), index(end - 1, columnTotal - 1));
        first = -1;
    };
    const int common = std::min(shown, next);
    for (int at = 0; at < common; ++at) {
        auto& held = rows_[static_cast<std::size_t>(at)];
        const auto& given = rows[static_cast<std::size_t>(at)];
        if (held == given) {
            announce(at);
            continue;
        }
        held = given;
        if (first < 0) first = at;
    }
    // Closes a run that reaches the last common row, where no equal row follows to end it.
    announce(common);
    if (next > shown) {
        beginInsertRows({}, shown, next - 1);
        rows_.insert(rows_.end(), rows.begin() + shown, rows.end());
        endInsertRows();
    }
}

int SpecSheetTable::rowCount(const QModelIndex& parent) const {
    // The table is flat: a cell has no children, so a valid parent yields 0.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SpecSheetTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnTotal;
}

QString SpecSheetTable::colourOf(const SpecRow& row, int column) const {
    // The other columns return before the clock is read.
    if (column != target && column != verified) return {};
    const bool stale = row.isStale(now_(), FaceText::staleAfterDays);
    if (stale) return Style::red;
    return column == verified ? QString(Style::dimmed) : QString();
}

QVariant SpecSheetTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const SpecRow& shown = row(index.row());
    const int column = index.column();
    const auto text = [](const std::string& value) { return QString::fromStdString(value); };
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case target: return text(shown.target);
        case kind: return text(shown.kind);
        case format: return text(FaceText::formatColumn(shown));
        case lufs: return text(FaceText::loudnessColumn(shown));
        case peak: return text(FaceText::peakColumn(shown));
        case verified: return shown.lastVerified.empty() ? QString("never") : text(shown.lastVerified);
        case notes: return text(shown.notes);
        // The delegate clears this text and draws the button's title instead.
        case edit: return QString("Edit");
        default: return {};
        }
    case colourRole: return colourOf(shown, column);
    case Qt::ForegroundRole: {
        const QString colour = colourOf(shown, column);
        if (colour.isEmpty()) return {};
        // The dimmed name becomes a palette brush, so it follows the application's palette; the
        // other name is parsed as a colour.
        if (colour == Style::dimmed) return QGuiApplication::palette().brush(QPalette::Dark);
        return QBrush(QColor(colour));
    }
    case Qt::ToolTipRole:
        // A long target or notes are cut in the cell and whole here.
        if (column == target) return PlainToolTip::of(text(shown.target));
        if (column == notes) return PlainToolTip::of(text(shown.notes));
        return {};
    case Qt::TextAlignmentRole:
        // Notes start at the top of the cell, so their first line is never cut by it.
        return QVariant::fromValue(column == notes ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant SpecSheetTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= titles().size())
        return QAbstractTableModel::headerData(section, orientation, role);
    return titles()[section];
}

Qt::ItemFlags SpecSheetTable::flags(const QModelIndex& index) const {
    // Enabled but not selectable or editable: the keyboard moves the current cell, nothing more.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

} // namespace TessalyApp
