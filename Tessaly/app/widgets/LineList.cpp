#include "Tessaly/app/widgets/LineList.hpp"

#include "Tessaly/app/widgets/PlainToolTip.hpp"

#include <QStyledItemDelegate>

namespace TessalyApp {

namespace {

/// Rows that ask for no width: the list then lays each one out at its own width, where the
/// view elides what does not fit.
class ListWidthRows : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {0, QStyledItemDelegate::sizeHint(option, index).height()};
    }
};

/// A row whose tooltip is its text, also after the text changes.
class Line : public QListWidgetItem {
public:
    Line(const QString& text, QListWidget* list) : QListWidgetItem(text, list, QListWidgetItem::UserType) {}

    QVariant data(int role) const override {
        if (role == Qt::ToolTipRole)
            return PlainToolTip::of(QListWidgetItem::data(Qt::DisplayRole).toString());
        return QListWidgetItem::data(role);
    }
};

} // namespace

LineList::LineList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    setItemDelegate(new ListWidthRows(this));
}

QListWidgetItem* LineList::addLine(const QString& text, const char* colour) {
    auto* item = new Line(text, this);
    if (colour) item->setForeground(QColor(colour));
    return item;
}

QListWidgetItem* LineList::addRow(QWidget* row) {
    auto* item = new QListWidgetItem(this);
    item->setSizeHint({0, row->sizeHint().height()});
    setItemWidget(item, row);
    return item;
}

} // namespace TessalyApp
