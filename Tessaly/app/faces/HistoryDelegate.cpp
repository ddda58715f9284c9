/*
 * Draws a History row as a stack of text lines, with a painted Copy button beside a share link,
 * and answers the mouse over them. The row comes from the model through rowAt, and layout() alone
 * decides where its lines and buttons lie. Measuring, painting, hit testing and placing the editor
 * all go through layout(), so what is drawn is also what is clicked. Nothing of the geometry is
 * cached; the only state kept between events is the button being pressed, which editorEvent sets
 * and clears and paint reads. Clicks leave as the signals linkClicked and copyClicked, for others
 * to act on.
 */
#include "Tessaly/app/faces/HistoryDelegate.hpp"

#include "Tessaly/app/faces/HistoryList.hpp"
#include "Tessaly/app/widgets/PlainToolTip.hpp"
#include "Tessaly/app/windows/Style.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextLayout>
#include <QToolTip>
#include <cmath>

namespace TessalyApp {

namespace {

using Look = HistoryRow::Line::Look;

constexpr int rowMarginX = 4, rowMarginY = 3, lineSpacing = 2;
constexpr char copyButtonTitle[] = "Copy";

/// The fonts of the lines, scaled from the application's as Style scales a label's.
QFont lineFontOf(Look look, const QFont& base) {
    QFont font = base;
    const double scale = look == Look::title ? 1.05 : look == Look::folder ? 0.75 : 0.85;
    font.setPointSizeF(QFont().pointSizeF() * scale);
    font.setBold(look == Look::title);
    return font;
}

QFont copyFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(QFont().pointSizeF() * 0.85);
    return font;
}

// The size depends on the font and the fixed title alone, so Copy buttons are equally large in
// every row. The additions leave 8 pixels at each side of the title and 4 above and below it.
QSize copySize(const QFont& base) {
    const QFontMetrics metrics(copyFont(base));
    return {metrics.horizontalAdvance(copyButtonTitle) + 16, metrics.height() + 8};
}

QString rowText(const std::string& text) {
    // QTextLayout does not break a line at '\n' but does at the Unicode line separator, hence the
    // replacement. Text must pass through here both when measured and when drawn, or the two would
    // differ in height.
    QString line = QString::fromStdString(text);
    // A line end in a note breaks the line there, as the label drew it.
    line.replace('\n', QChar::LineSeparator);
    return line;
}

/// `text` laid out in `font` at `width`, wrapped at word boundaries or, for a word longer than
/// the width (a path), anywhere; the layout's lines start at 0.
void wrapAt(QTextLayout& layout, int width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    // createLine returns an invalid line once the text is used up, which ends the loop. Each line
    // is placed below the one before, and the width is kept at 1 or more so that a very narrow
    // view still lays the text out.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        line.setPosition({0, y});
        y += line.height();
    }
    layout.endLayout();
}

int wrappedHeightOf(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    wrapAt(layout, width);
    // Rounded up, so that a fraction of a pixel does not cut off the last line.
    return static_cast<int>(std::ceil(layout.boundingRect().height()));
}

// The names are those a style sheet would take, but a delegate paints by itself and QColor cannot
// read "palette(…)". Such names are therefore turned into palette roles here, taken from `group`
// so that a disabled or inactive view gets its own shades. No name means the ordinary text colour;
// any name not matched here must be one QColor can parse.
QColor lineColourOf(const char* name, const QPalette& palette, QPalette::ColorGroup group) {
    if (!name) return palette.color(group, QPalette::Text);
    const QString colour(name);
    if (colour == Style::dimmed) return palette.color(group, QPalette::Dark);
    if (colour == Style::faint) return palette.color(group, QPalette::Mid);
    if (colour == "palette(highlighted-text)") return palette.color(group, QPalette::HighlightedText);
    return QColor(colour);
}

// The row `index` shows, as its model gives it; nullopt for an index that shows none.
std::optional<HistoryRow> rowAt(const QModelIndex& index) {
    const QVariant row = index.isValid() ? index.data(HistoryList::rowRole) : QVariant();
    if (!row.canConvert<HistoryRow>()) return std::nullopt;
    return row.value<HistoryRow>();
}

// sizeHint wraps the lines at this width while paint wraps them at the cell's. The two must agree,
// or a row would be given the wrong height. The cell's own width serves when the option carries no
// view.
int viewWidthOf(const QStyleOptionViewItem& option) {
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) return view->viewport()->width();
    return option.rect.width();
}

} // namespace

HistoryDelegate::HistoryDelegate(const HistoryList& rows, QObject* parent) : QStyledItemDelegate(parent) {
    // A changed row may take more or fewer lines: the view measures the rows again.
    connect(&rows, &HistoryList::dataChanged, this,
            [this](const QModelIndex& topLeft) { Q_EMIT sizeHintChanged(topLeft); });
}

// Stacks the lines from the top of the cell, each with its index in row.lines, its text rectangle
// and, for a share link, its button rectangle. A cell 300 wide at x 0 leaves 292 for the text,
// starting at x 4. The height of `cell` is not used, which lets sizeHint pass 0 and read the
// height off the result.
std::vector<HistoryDelegate::Placed> HistoryDelegate::layout(const HistoryRow& row, const QRect& cell,
                                                             const QFont& font) {
    std::vector<Placed> placed;
    const int left = cell.left() + rowMarginX, width = std::max(cell.width() - 2 * rowMarginX, 1);
    int top = cell.top() + rowMarginY;
    const QSize button = copySize(font);
    for (std::size_t at = 0; at < row.lines.size(); ++at) {
        const auto& line = row.lines[at];
        const QFont lineFont = lineFontOf(line.look, font);
        if (line.look == Look::folder) {
            // One line, cut in its middle: the folder asks for no width of its own.
            const int height = QFontMetrics(lineFont).height();
            placed.push_back({at, QRect(left, top, width, height), {}});
            top += height + lineSpacing;
            continue;
        }
        if (line.look == Look::shareLink) {
            // The button stands at the right edge with a gap of 6 before it: of 292 pixels, a
            // button 50 wide leaves 236 for the link.
            const int textWidth = std::max(width - button.width() - 6, 1);
            const int textHeight = wrappedHeightOf(rowText(line.text), lineFont, textWidth);
            // The taller of text and button sets the line's height and the other is centred in it.
            // A text of 14 beside a button of 22 starts 4 pixels down.
            const int height = std::max(textHeight, button.height());
            placed.push_back({at, QRect(left, top + (height - textHeight) / 2, textWidth, textHeight),
                              QRect(left + width - button.width(), top + (height - button.height()) / 2,
                                    button.width(), button.height())});
            top += height + lineSpacing;
            continue;
        }
        const int height = wrappedHeightOf(rowText(line.text), lineFont, width);
        placed.push_back({at, QRect(left, top, width, height), {}});
        top += height + lineSpacing;
    }
    return placed;
}

// Lines without a button carry an empty rectangle, which contains no point. The spacing between
// lines and the margins belong to no line, so a point there gives nullopt.
std::optional<HistoryDelegate::Placed> HistoryDelegate::lineAt(const HistoryRow& row, const QRect& cell,
                                                               const QFont& font, const QPoint& point) {
    for (const Placed& each : layout(row, cell, font))
        if (each.text.contains(point) || each.button.contains(point)) return each;
    return std::nullopt;
}

// A null result stands for the ordinary text colour, as lineColourOf reads it. A new Look needs
// its own case; otherwise it falls through to that colour.
const char* HistoryDelegate::colourName(Look look, bool selected) {
    // Grey, green and orange lines alike would be hard to read on the selection's blue.
    if (selected) return "palette(highlighted-text)";
    switch (look) {
    case Look::details:
    case Look::notes:
    case Look::shareLinkUnavailable: return Style::dimmed;
    case Look::folder: return Style::faint;
    case Look::delivered: return Style::green;
    case Look::warning:
    case Look::absent:
    case Look::replaced: return Style::orange;
    case Look::title:
    case Look::shareLink: return nullptr;
    }
    return nullptr;
}

QSize HistoryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto row = rowAt(index);
    if (!row) return QStyledItemDelegate::sizeHint(option, index);
    // As wide as the view shows it, so the lines wrap at the view's width and it never scrolls
    // sideways; as tall as they then are.
    const int width = viewWidthOf(option);
    const auto placed = layout(*row, QRect(0, 0, width, 0), option.font);
    const int bottom = placed.empty() ? 0 : std::max(placed.back().text.bottom(), placed.back().button.bottom()) + 1;
    // A width of 0 asks for no room of its own, so a long line cannot make the view scroll
    // sideways.
    return {0, bottom + rowMarginY};
}

void HistoryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto shown = rowAt(index);
    if (!shown) return;
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // initStyleOption fills in the model's text; left there, the style would draw it beneath the
    // lines painted below.
    item.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The row's background, selection and focus frame, without text.
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    const HistoryRow& row = *shown;
    const bool selected = option.state & QStyle::State_Selected;
    const auto group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                       : (option.state & QStyle::State_Active) ? QPalette::Active
                                                               : QPalette::Inactive;
    painter->save();
    for (const Placed& each : layout(row, option.rect, option.font)) {
        const auto& line = row.lines[each.line];
        const QFont font = lineFontOf(line.look, option.font);
        painter->setFont(font);
        painter->setPen(lineColourOf(colourName(line.look, selected), option.palette, group));
        if (line.look == Look::folder) {
            // The cut is made at the width layout() gave, and taking it from the middle keeps both
            // the start and the end of the path readable.
            const QString cut =
                QFontMetrics(font).elidedText(QString::fromStdString(line.text), Qt::ElideMiddle, each.text.width());
            painter->drawText(each.text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, cut);
            continue;
        }
        QTextLayout text(rowText(line.text), font);
        wrapAt(text, each.text.width());
        text.draw(painter, each.text.topLeft());
        if (each.button.isEmpty()) continue;
        QStyleOptionButton look;
        look.rect = each.button;
        look.text = copyButtonTitle;
        look.state = QStyle::State_Enabled | QStyle::State_Raised;
        // The row and the line must both match for the button to be drawn sunken.
        if (pressed_.isValid() && pressed_ == index && pressedLine_ == static_cast<int>(each.line))
            look.state |= QStyle::State_Sunken;
        look.palette = option.palette;
        // The button's title is drawn with the painter's font, so that is set first and the
        // option's metrics are taken from it. They then match the font copySize measured.
        painter->setFont(copyFont(option.font));
        look.fontMetrics = painter->fontMetrics();
        style->drawControl(QStyle::CE_PushButton, &look, painter, widget);
    }
    painter->restore();
}

bool HistoryDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
    const auto shown = rowAt(index);
    if (!event || !view || !shown || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const HistoryRow& row = *shown;
    const auto hit = lineAt(row, option.rect, option.font, event->pos());
    QString tip;
    // The button is tested first because lineAt reports the same line for the link and its button.
    if (hit && hit->button.contains(event->pos()))
        tip = "Copy the share link";
    else if (hit)
        tip = PlainToolTip::of(QString::fromStdString(row.lines[hit->line].toolTip));
    // With no tip to show, one left over from another line is hidden. Returning true still marks
    // the event as dealt with.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // The rectangle covers the text and its button, and the tip stays up while the mouse moves
    // within it.
    QToolTip::showText(event->globalPos(), tip, view, hit->text.united(hit->button));
    return true;
}

bool HistoryDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    // Qt sends the second press of a quick pair as a double click. Counting it as a press lets two
    // fast clicks on Copy both work.
    const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    const auto shown = (press || release) ? rowAt(index) : std::nullopt;
    if (!shown) return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // Whatever row the mouse comes up over, the button it went down on is drawn raised again.
    if (release && pressed_.isValid() && view) view->viewport()->update(view->visualRect(pressed_));
    // The cast holds because `shown` is set only for presses and releases, which are mouse events.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    const auto hit = lineAt(*shown, option.rect, option.font, at);
    const bool onButton = mouse->button() == Qt::LeftButton && hit && hit->button.contains(at);
    if (release && mouse->button() == Qt::LeftButton && hit && hit->text.contains(at) &&
        shown->lines[hit->line].look == Look::shareLink)
        Q_EMIT linkClicked(index.row());
    const int line = onButton ? static_cast<int>(hit->line) : -1;
    if (press) {
        // A persistent index follows its run when rows are added above it and turns invalid when
        // the row is removed. A History that changes between press and release therefore cannot
        // pass the click to another run. A press elsewhere clears the state.
        pressed_ = onButton ? QPersistentModelIndex(index) : QPersistentModelIndex();
        pressedLine_ = line;
        if (onButton && view) view->viewport()->update(option.rect);
        return onButton || QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    // A click is a press and a release on the same button, as a push button takes it.
    const bool clickedHere = onButton && pressed_.isValid() && pressed_ == index && pressedLine_ == line;
    // The state is cleared before copyClicked goes out, so whatever the signal sets off finds no
    // button pressed. This also happens after a release away from the button, which ends the press
    // without a click.
    pressed_ = QPersistentModelIndex();
    pressedLine_ = -1;
    if (clickedHere) Q_EMIT copyClicked(index.row(), line);
    return clickedHere || QStyledItemDelegate::editorEvent(event, model, option, index);
}

namespace {

/// The share link line of `row`, if it has one.
std::optional<std::size_t> shareLinkOf(const HistoryRow& row) {
    // The first share link counts; the editor covers that one line.
    for (std::size_t i = 0; i < row.lines.size(); ++i)
        if (row.lines[i].look == Look::shareLink) return i;
    return std::nullopt;
}

} // namespace

// Painted text cannot be selected, so the editor is a label over the link whose text can be
// selected with mouse or keyboard. A row without a share link gives nullptr, and no editor opens.
QWidget* HistoryDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    const auto shown = rowAt(index);
    if (!shown) return nullptr;
    const HistoryRow& row = *shown;
    const auto line = shareLinkOf(row);
    if (!line) return nullptr;
    auto* label = new QLabel(QString::fromStdString(row.lines[*line].text), parent);
    label->setObjectName("shareLink");
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFocusPolicy(Qt::StrongFocus);
    // The font is the one paint uses for the link, and the margins and indent below are zero, so
    // the label's text starts where the painted text does. The filled background hides the painted
    // link under it.
    label->setFont(lineFontOf(Look::shareLink, option.font));
    label->setAutoFillBackground(true);
    label->setContentsMargins(0, 0, 0, 0);
    label->setIndent(0);
    return label;
}

void HistoryDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    const auto row = rowAt(index);
    if (!row) return;
    const auto line = shareLinkOf(*row);
    // The label takes the link's text rectangle only, which leaves the Copy button beside it
    // visible and clickable.
    for (const auto& placed : layout(*row, option.rect, option.font))
        if (line && placed.line == *line) editor->setGeometry(placed.text);
}

} // namespace TessalyApp
