#include "Tessaly/app/widgets/LineList.hpp"

#include "Tessaly/app/widgets/PlainToolTip.hpp"

#include <algorithm>
#include <QLabel>
#include <QResizeEvent>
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

QListWidgetItem* LineList::addWrappedLine(const QString& text, const char* colour) {
    auto* item = new QListWidgetItem(this);
    auto* label = new QLabel(text);
    label->setObjectName("wrappedLine");
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setContentsMargins(4, 1, 4, 1);
    if (colour) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(colour));
        label->setPalette(palette);
    }
    setItemWidget(item, label);
    fitWrappedLines();
    return item;
}

QString LineList::lineText(int row) const {
    auto* line = item(row);
    if (const auto* label = qobject_cast<const QLabel*>(itemWidget(line))) return label->text();
    return line->text();
}

void LineList::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    fitWrappedLines();
}

bool LineList::viewportEvent(QEvent* event) {
    const bool handled = QListWidget::viewportEvent(event);
    if (event->type() == QEvent::Resize) fitWrappedLines();
    return handled;
}

void LineList::fitWrappedLines() {
    // The viewport's width, as a row is as wide as the list shows it.
    const int width = std::max(viewport()->width(), 1);
    for (int row = 0; row < count(); ++row) {
        auto* line = item(row);
        const auto* label = qobject_cast<const QLabel*>(itemWidget(line));
        if (!label || !label->wordWrap()) continue;
        const QSize wanted{0, label->heightForWidth(width)};
        if (line->sizeHint() != wanted) line->setSizeHint(wanted);
    }
    // The rows' widgets take the new width now, not at the next layout.
    doItemsLayout();
}

} // namespace TessalyApp
