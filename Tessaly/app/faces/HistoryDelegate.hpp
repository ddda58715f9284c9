#pragma once

#include "Tessaly/app/faces/HistoryRow.hpp"

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <optional>
#include <vector>

namespace TessalyApp {

class HistoryList;

/// Draws the rows of the Deliver face's History (HistoryList): a run's title in bold, its
/// details dimmed, its folder faint and cut in its middle when the row is too narrow for it, and
/// the warning, delivery, replaced and note lines wrapped at the row's width in their colours,
/// every line in the selection's text colour on a selected row. A share link is followed by a
/// Copy button, drawn, not a widget, so a History of any length costs only the rows on screen; a
/// click that presses and releases on it reports it. A row is as tall as its lines at the
/// view's width. A line's tooltip is the whole of what it stands for: the folder, the delivered
/// files. Main thread only.
class HistoryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    /// One line of a row as laid out in its cell.
    struct Placed {
        std::size_t line; ///< its index in the row's lines
        QRect text;       ///< where its text is drawn
        QRect button;     ///< the Copy button of a share link; empty for other lines
    };

    /// Each row is taken from its index (HistoryList::rowRole); `rows` tells when one changed.
    explicit HistoryDelegate(const HistoryList& rows, QObject* parent = nullptr);

    /// The lines of `row` laid out in a cell at `cell`, for a view drawn in `font`.
    static std::vector<Placed> layout(const HistoryRow& row, const QRect& cell, const QFont& font);
    /// The line of `row` under `point` in a cell at `cell`; nullopt between lines.
    static std::optional<Placed> lineAt(const HistoryRow& row, const QRect& cell, const QFont& font,
                                        const QPoint& point);
    /// The colour a line of `look` is drawn in, as a Style colour name (nullptr: the primary
    /// text colour); on a selected row the selection's text colour.
    static const char* colourName(HistoryRow::Line::Look look, bool selected);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    /// A drawn line cannot be selected: a row's share link, clicked, is edited by a plain-text
    /// label over it ("shareLink") that the mouse and the keyboard select from and that opens
    /// nothing; it goes with the focus or Escape. The row itself is never changed.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

Q_SIGNALS:
    /// The Copy button of line `line` of table row `row` was clicked.
    void copyClicked(int row, int line);
    /// The text of the share link of table row `row` was clicked.
    void linkClicked(int row);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QPersistentModelIndex pressed_; ///< the row whose Copy button the mouse went down on
    int pressedLine_ = -1;
};

} // namespace TessalyApp
