/*
 * Draws the table cells and turns mouse clicks on the painted buttons into a signal. One rectangle
 * calculation serves the painting, the hit test and the face's own lookup, so what is drawn is
 * what can be clicked. Plain cells go to Qt's default painting with a margin; the two button
 * columns are drawn by hand, background first, then the date if there is one, then the button. A
 * press stores its cell in pressed_, painting reads that to show the button sunken, and the
 * release compares against it and clears it.
 */
#include "Tessaly/app/faces/SpecSheetDelegate.hpp"

#include "Tessaly/app/faces/SpecSheetTable.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <optional>

namespace TessalyApp {

namespace {

/// The button fonts: the mini size beside the date, the small size for Edit, as the face's
/// other controls scale theirs.
QFont buttonFont(const QFont& font, int column) {
    // The size comes from the application's default font, while the font passed in supplies the
    // rest: a 10 point default gives 7.5 or 8.5 points.
    QFont scaled = font;
    scaled.setPointSizeF(QFont().pointSizeF() * (column == SpecSheetTable::verified ? 0.75 : 0.85));
    return scaled;
}

// An empty result is how the callers learn that a column has no button, so a new button column has
// to be added here.
std::optional<SpecSheetDelegate::Button> buttonOf(int column) {
    if (column == SpecSheetTable::verified) return SpecSheetDelegate::Button::markChecked;
    if (column == SpecSheetTable::edit) return SpecSheetDelegate::Button::edit;
    return std::nullopt;
}

constexpr int cellMargin = 4;

} // namespace

SpecSheetDelegate::SpecSheetDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QString SpecSheetDelegate::title(Button button) {
    return button == Button::markChecked ? QString("Mark checked") : QString("Edit");
}

QRect SpecSheetDelegate::buttonRect(const QRect& cell, int column, const QFont& font) {
    const auto button = buttonOf(column);
    if (!button) return {};
    // Edit fills its narrow column, an easy target; Mark checked stands at the cell's end,
    // after the date, as tall as its text.
    if (*button == Button::edit) return cell.adjusted(2, 2, -2, -2);
    // Measured in the scaled font that paintButton() draws with; the table's own font would give a
    // different width.
    const QFontMetrics metrics(buttonFont(font, column));
    const int width = std::min(metrics.horizontalAdvance(title(*button)) + 16, cell.width() - 2 * cellMargin);
    const int height = std::min(metrics.height() + 8, cell.height());
    const int top = cell.top() + (cell.height() - height) / 2;
    // QRect::right() is left plus width minus one, hence the + 1: in a 170 pixel cell starting at
    // 0, a 96 pixel button starts at 169 - 4 - 96 + 1 = 70 and ends at 165, four pixels short of
    // the edge.
    return {cell.right() - cellMargin - width + 1, top, width, height};
}

void SpecSheetDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Only notes wrap; the target is one line that keeps its start and end.
    if (index.column() == SpecSheetTable::notes)
        option->features |= QStyleOptionViewItem::WrapText;
    else
        option->features &= ~QStyleOptionViewItem::WrapText;
    option->textElideMode = index.column() == SpecSheetTable::target ? Qt::ElideMiddle : Qt::ElideRight;
    // paintButton() has the style draw this option as the background, so text left here would show
    // beneath the button.
    if (buttonOf(index.column())) option->text.clear();
}

void SpecSheetDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (!buttonOf(index.column())) {
        QStyleOptionViewItem padded = option;
        padded.rect.adjust(cellMargin, index.column() == SpecSheetTable::notes ? cellMargin : 0, -cellMargin, 0);
        QStyledItemDelegate::paint(painter, padded, index);
        return;
    }
    paintButton(painter, option, index);
}

void SpecSheetDelegate::paintButton(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The cell's background and focus frame, without text.
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    const QRect button = buttonRect(option.rect, index.column(), option.font);
    if (index.column() == SpecSheetTable::verified) {
        // The date before the button, in the row's colour.
        const QRect textRect(option.rect.left() + cellMargin, option.rect.top(),
                             button.left() - option.rect.left() - 2 * cellMargin, option.rect.height());
        // With the cell at 0 and the button at 70, the text gets 70 - 8 = 62 pixels starting at 4,
        // which keeps a margin before the button.
        const QString date = index.data(Qt::DisplayRole).toString();
        const QVariant colour = index.data(Qt::ForegroundRole);
        painter->save();
        painter->setFont(option.font);
        painter->setPen(colour.isValid() ? colour.value<QBrush>().color() : option.palette.color(QPalette::Text));
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(date, Qt::ElideRight, textRect.width()));
        painter->restore();
    }
    QStyleOptionButton look;
    look.rect = button;
    look.text = title(*buttonOf(index.column()));
    look.state = QStyle::State_Enabled | QStyle::State_Raised;
    if (pressed_.isValid() && pressed_ == index) look.state |= QStyle::State_Sunken;
    if (option.state & QStyle::State_HasFocus) look.state |= QStyle::State_HasFocus;
    look.palette = option.palette;
    painter->save();
    painter->setFont(buttonFont(option.font, index.column()));
    // Read after setFont(), so the style gets the metrics of the button's font and not the cell's.
    look.fontMetrics = painter->fontMetrics();
    style->drawControl(QStyle::CE_PushButton, &look, painter, widget);
    painter->restore();
}

// Returning true tells the view that the event is used up; what misses a button falls through to
// the default handling.
bool SpecSheetDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    // Qt sends a double-click event in place of the second press of a quick pair, so it has to arm
    // the button as well.
    const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if (!press && !release) return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // Whatever cell the mouse comes up over, the button it went down on is drawn raised again.
    if (release && pressed_.isValid() && view) view->viewport()->update(view->visualRect(pressed_));
    const auto button = buttonOf(index.column());
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const bool onButton = button && mouse->button() == Qt::LeftButton &&
                          buttonRect(option.rect, index.column(), option.font).contains(mouse->position().toPoint());
    if (press) {
        // The persistent index follows its row when rows above it come or go, and turns invalid
        // when the row itself is removed, so a release cannot match a row that is gone.
        pressed_ = onButton ? QPersistentModelIndex(index) : QPersistentModelIndex();
        if (onButton && view) view->viewport()->update(option.rect);
        return onButton || QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    // A click is a press and a release on the same button, as a push button takes it.
    const bool clickedHere = onButton && pressed_.isValid() && pressed_ == index;
    // Cleared before the signal, whose receiver may open a dialog or change the rows.
    pressed_ = QPersistentModelIndex();
    if (clickedHere) Q_EMIT clicked(index.row(), *button);
    return clickedHere || QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace TessalyApp
