#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

namespace TessalyApp {

/// Draws the cells of the Spec Sheet's table (SpecSheetTable) and their buttons: "Mark
/// checked" beside the verified date, in the mini size, and "Edit" in the small size. The
/// buttons are drawn, not widgets, so a sheet of any length costs only the rows on screen; a
/// click that presses and releases on one button reports it. A target keeps its start and
/// end when cut; notes wrap onto the two lines a row has. Main thread only.
class SpecSheetDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Button { markChecked, edit };

    explicit SpecSheetDelegate(QObject* parent = nullptr);

    /// The button's title as the cell shows it.
    static QString title(Button button);
    /// Where the button of `column` lies in a cell at `cell`, for a table drawn in `font`; empty
    /// for a column without one.
    static QRect buttonRect(const QRect& cell, int column, const QFont& font);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

Q_SIGNALS:
    /// The button of table row `row` was clicked.
    void clicked(int row, TessalyApp::SpecSheetDelegate::Button button);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    void paintButton(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    QPersistentModelIndex pressed_; ///< the cell whose button the mouse went down on
};

} // namespace TessalyApp
