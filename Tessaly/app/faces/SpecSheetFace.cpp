/*
 * Builds the window's content and links it to the AppModel in both directions. A change of the
 * model's sheet, error or question leads to draw(), which copies all three into the widgets; user
 * actions go back as calls on the model and are not written into the table here. Mouse clicks from
 * the delegate and keys caught by eventFilter() meet in press(), which marks the row or opens the
 * editor, and the editor's saved signal hands the result to the model.
 */
#include "Tessaly/app/faces/SpecSheetFace.hpp"

#include "Tessaly/app/faces/FaceLayout.hpp"
#include "Tessaly/app/faces/SpecRowEditor.hpp"
#include "Tessaly/app/faces/SpecSheetTable.hpp"
#include "Tessaly/app/shell/Redraw.hpp"
#include "Tessaly/app/windows/Style.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace TessalyApp {

using TessalyModel::AppModel;

// An empty clock is replaced by the system clock, so now_ can be called without a test. The model
// is held by reference and must outlive the face.
SpecSheetFace::SpecSheetFace(AppModel& model, Clock now, QWidget* parent)
    : QWidget(parent), model_(model),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    title_ = FaceLayout::label({}, this);
    Style::headline(title_);
    header->addWidget(title_);
    header->addStretch(1);
    cloudError_ = FaceLayout::label({}, this);
    Style::caption(cloudError_);
    Style::colour(cloudError_, Style::red);
    header->addWidget(cloudError_);
    add_ = new QPushButton("Add row", this);
    header->addWidget(add_);
    column->addLayout(header);

    question_ = new QWidget(this);
    auto* asking = new QHBoxLayout(question_);
    asking->setContentsMargins(0, 0, 0, 0);
    questionText_ = FaceLayout::label({}, question_);
    questionText_->setWordWrap(true);
    Style::colour(questionText_, Style::orange);
    keepLocal_ = new QPushButton("Keep mine", question_);
    takeWorkspace_ = new QPushButton("Take the workspace's", question_);
    asking->addWidget(questionText_, 1);
    asking->addWidget(keepLocal_);
    asking->addWidget(takeWorkspace_);
    column->addWidget(question_);
    connect(keepLocal_, &QPushButton::clicked, this,
            [this] { model_.answerSpecSheet(AppModel::SpecSheetAnswer::keepLocal); });
    connect(takeWorkspace_, &QPushButton::clicked, this,
            [this] { model_.answerSpecSheet(AppModel::SpecSheetAnswer::takeWorkspace); });

    // Staleness is judged at every drawing, so a row turns red in an open window.
    rows_ = new SpecSheetTable([this] { return now_(); }, this);
    table_ = new QTableView(this);
    table_->setModel(rows_);
    // setItemDelegate() takes no ownership; the table deletes the delegate as its parent.
    auto* delegate = new SpecSheetDelegate(table_);
    table_->setItemDelegate(delegate);
    // Without selection the view still has a current cell, which is what eventFilter() acts on.
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSortingEnabled(false);
    table_->setWordWrap(true);
    // Tab leaves the table for the window's other controls; the arrows move within it.
    table_->setTabKeyNavigation(false);
    table_->installEventFilter(this);
    table_->verticalHeader()->hide();
    // Every row has the same height, room for the two lines of notes a row may show: the view
    // then places rows without measuring them, however many there are.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A line spacing of 17 pixels gives rows of 17 * 2 + 12 = 46.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().lineSpacing() * 2 + 12);
    auto* heads = table_->horizontalHeader();
    // The model has to be set before this, since the header has no sections to size until then.
    // The fixed widths add up to 620 pixels and the two stretched columns share the rest: in a
    // view 1000 pixels wide each gets 190.
    const std::pair<SpecSheetTable::Column, int> fixed[] = {
        {SpecSheetTable::kind, 80},  {SpecSheetTable::format, 110},   {SpecSheetTable::lufs, 90},
        {SpecSheetTable::peak, 120}, {SpecSheetTable::verified, 170}, {SpecSheetTable::edit, 50}};
    for (const auto& [at, width] : fixed) {
        heads->setSectionResizeMode(at, QHeaderView::Fixed);
        table_->setColumnWidth(at, width);
    }
    heads->setSectionResizeMode(SpecSheetTable::target, QHeaderView::Stretch);
    heads->setSectionResizeMode(SpecSheetTable::notes, QHeaderView::Stretch);
    connect(delegate, &SpecSheetDelegate::clicked, this, &SpecSheetFace::press);
    column->addWidget(table_, 1);
    auto* caption =
        new QLabel("Red = past 90 days since the row was checked against its source. Numbers come from the "
                   "source on the verified date, never from memory.",
                   this);
    caption->setWordWrap(true);
    Style::caption(caption);
    Style::secondary(caption);
    column->addWidget(caption);

    connect(add_, &QPushButton::clicked, this, [this] { edit(SpecRowEditor::newRow()); });
    // Comes last because draw() writes to the widgets built above. The on() calls name the three
    // values draw() reads; another value read there needs its own.
    auto* redraw = new Redraw(this, [this] { draw(); });
    redraw->on(model.specSheet).on(model.cloudError).on(model.specSheetQuestion);
    redraw->now();
}

void SpecSheetFace::draw() {
    const auto& sheet = model_.specSheet.get();
    title_->setText(QString::fromStdString(sheet.title));
    const auto& error = model_.cloudError.get();
    cloudError_->setVisible(error.has_value());
    cloudError_->setText(QString::fromStdString(error.value_or("")));
    const auto& question = model_.specSheetQuestion.get();
    // Hides the text and both answer buttons together, as they are children of this widget.
    question_->setVisible(question.has_value());
    questionText_->setText(QString::fromStdString(question ? question->text : std::string()));

    // setRows() compares with what is shown, so a redraw for the error or the question alone
    // announces no row changes.
    rows_->setRows(sheet.rows);
}

void SpecSheetFace::press(int row, SpecSheetDelegate::Button button) {
    if (row < 0 || row >= rows_->rowCount()) return;
    // The row as shown when it was pressed: the model finds its own by id.
    const TessalyCore::SpecRow& pressed = rows_->row(row);
    if (button == SpecSheetDelegate::Button::markChecked)
        model_.markSpecRowChecked(pressed.id);
    else
        edit(pressed);
}

bool SpecSheetFace::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const QModelIndex current = table_->currentIndex();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && current.isValid()) {
            press(current.row(), current.column() == SpecSheetTable::verified ? SpecSheetDelegate::Button::markChecked
                                                                              : SpecSheetDelegate::Button::edit);
            // Stops the key here, so that the table does not handle it as well. With no current
            // cell the key goes on to the table.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SpecSheetFace::edit(const TessalyCore::SpecRow& row) {
    // The editor takes its row by value, so a redraw of the table while it is open leaves the
    // edited copy alone.
    editor_ = new SpecRowEditor(row, this);
    // Closing deletes the dialog, and the QPointer editor_ then becomes null by itself.
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->setWindowModality(Qt::WindowModal);
    connect(editor_, &SpecRowEditor::saved, this,
            [this](const TessalyCore::SpecRow& saved) { model_.saveSpecRow(saved); });
    // open() returns at once; the outcome arrives later through saved, and without that signal
    // nothing is sent to the model from here.
    editor_->open();
}

SpecRowEditor* SpecSheetFace::editor() const {
    return editor_;
}

QRect SpecSheetFace::buttonRect(int row, SpecSheetDelegate::Button button) const {
    const QModelIndex cell = rows_->index(
        row, button == SpecSheetDelegate::Button::markChecked ? SpecSheetTable::verified : SpecSheetTable::edit);
    // Scrolling comes first because visualRect() depends on the scroll position.
    table_->scrollTo(cell);
    return SpecSheetDelegate::buttonRect(table_->visualRect(cell), cell.column(), table_->font());
}

} // namespace TessalyApp
