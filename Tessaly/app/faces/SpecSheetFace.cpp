#include "Tessaly/app/faces/SpecSheetFace.hpp"

#include "Tessaly/app/faces/FaceLayout.hpp"
#include "Tessaly/app/faces/FaceText.hpp"
#include "Tessaly/app/faces/SpecRowEditor.hpp"
#include "Tessaly/app/shell/Redraw.hpp"
#include "Tessaly/app/widgets/ElidedLabel.hpp"
#include "Tessaly/app/widgets/PlainToolTip.hpp"
#include "Tessaly/app/windows/Style.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace TessalyApp {

using TessalyModel::AppModel;

namespace {

enum Column { target, kind, format, lufs, peak, verified, notes, editColumn };

QLabel* cell(const std::string& text, QWidget* parent = nullptr) {
    auto* label = FaceLayout::label(QString::fromStdString(text), parent);
    label->setContentsMargins(4, 0, 4, 0);
    return label;
}

} // namespace

const QStringList& SpecSheetFace::columns() {
    static const QStringList titles{"Target",        "Kind",     "Format", "LUFS",
                                    "TP / headroom", "Verified", "Notes",  ""};
    return titles;
}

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

    table_ = new QTableWidget(0, static_cast<int>(columns().size()), this);
    table_->setHorizontalHeaderLabels(columns());
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSortingEnabled(false);
    table_->verticalHeader()->hide();
    // Room for the two lines of notes a row may show.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().lineSpacing() * 2 + 12);
    auto* heads = table_->horizontalHeader();
    const std::pair<Column, int> fixed[] = {{kind, 80},  {format, 110},   {lufs, 90},
                                            {peak, 120}, {verified, 170}, {editColumn, 50}};
    for (const auto& [at, width] : fixed) {
        heads->setSectionResizeMode(at, QHeaderView::Fixed);
        table_->setColumnWidth(at, width);
    }
    heads->setSectionResizeMode(target, QHeaderView::Stretch);
    heads->setSectionResizeMode(notes, QHeaderView::Stretch);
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
    question_->setVisible(question.has_value());
    questionText_->setText(QString::fromStdString(question ? question->text : std::string()));

    // Staleness is judged at every drawing, so a row turns red in an open window.
    const auto now = now_();
    table_->setRowCount(0);
    table_->setRowCount(static_cast<int>(sheet.rows.size()));
    int at = 0;
    for (const auto& row : sheet.rows) {
        const bool stale = row.isStale(now, FaceText::staleAfterDays);
        // A long target keeps its start and end, whole in its tooltip.
        auto* targetCell = new ElidedLabel;
        targetCell->setContentsMargins(4, 0, 4, 0);
        targetCell->setFullText(QString::fromStdString(row.target));
        Style::colour(targetCell, stale ? Style::red : nullptr);
        table_->setCellWidget(at, target, targetCell);
        table_->setCellWidget(at, kind, cell(row.kind));
        table_->setCellWidget(at, format, cell(FaceText::formatColumn(row)));
        table_->setCellWidget(at, lufs, cell(FaceText::loudnessColumn(row)));
        table_->setCellWidget(at, peak, cell(FaceText::peakColumn(row)));

        auto* checked = new QWidget;
        auto* line = new QHBoxLayout(checked);
        line->setContentsMargins(4, 0, 4, 0);
        auto* date = cell(row.lastVerified.empty() ? "never" : row.lastVerified, checked);
        Style::colour(date, stale ? Style::red : Style::dimmed);
        date->setObjectName("verified");
        auto* mark = new QPushButton("Mark checked", checked);
        Style::smallCaption(mark);
        line->addWidget(date);
        line->addWidget(mark);
        table_->setCellWidget(at, verified, checked);
        connect(mark, &QPushButton::clicked, this, [this, id = row.id] { model_.markSpecRowChecked(id); });

        auto* notesCell = cell(row.notes);
        notesCell->setWordWrap(true);
        // Two lines from the top; longer notes are whole in the tooltip.
        notesCell->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        notesCell->setContentsMargins(4, 4, 4, 0);
        notesCell->setMaximumHeight(notesCell->fontMetrics().lineSpacing() * 2 + 4);
        PlainToolTip::set(notesCell, QString::fromStdString(row.notes));
        table_->setCellWidget(at, notes, notesCell);
        auto* editButton = new QPushButton("Edit");
        Style::small(editButton);
        table_->setCellWidget(at, editColumn, editButton);
        connect(editButton, &QPushButton::clicked, this, [this, row] { this->edit(row); });
        ++at;
    }
}

void SpecSheetFace::edit(const TessalyCore::SpecRow& row) {
    editor_ = new SpecRowEditor(row, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->setWindowModality(Qt::WindowModal);
    connect(editor_, &SpecRowEditor::saved, this,
            [this](const TessalyCore::SpecRow& saved) { model_.saveSpecRow(saved); });
    editor_->open();
}

SpecRowEditor* SpecSheetFace::editor() const {
    return editor_;
}

QPushButton* SpecSheetFace::rowButton(int row, const QString& title) const {
    for (const int at : {static_cast<int>(verified), static_cast<int>(editColumn)}) {
        auto* widget = table_->cellWidget(row, at);
        if (auto* button = qobject_cast<QPushButton*>(widget); button && button->text() == title)
            return button;
        if (widget)
            for (auto* button : widget->findChildren<QPushButton*>())
                if (button->text() == title) return button;
    }
    return nullptr;
}

} // namespace TessalyApp
