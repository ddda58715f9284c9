/*
 * Shows the model's stem inventory on the left and its build plan on the right, and turns clicks,
 * drops and recipe picks into calls on the model. Those handlers change no widget themselves: they
 * change the model, and the values it publishes bring draw() back, which empties both lists and
 * fills them anew. A build question takes a second path, from the binding through a queued call to
 * a modal box, whose answer goes back with answerBuild(). The two text readers at the end take
 * what the widgets hold, so they depend on the row markers set while drawing.
 */
#include "Tessaly/app/faces/SessionFace.hpp"

#include "Tessaly/app/faces/DefaultButton.hpp"
#include "Tessaly/app/faces/FaceLayout.hpp"
#include "Tessaly/app/faces/FaceText.hpp"
#include "Tessaly/app/faces/Placeholder.hpp"
#include "Tessaly/app/shell/Bind.hpp"
#include "Tessaly/app/shell/Redraw.hpp"
#include "Tessaly/app/widgets/ElidedLabel.hpp"
#include "Tessaly/app/widgets/LineList.hpp"
#include "Tessaly/app/widgets/PlainToolTip.hpp"
#include "Tessaly/app/windows/Style.hpp"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace TessalyApp {

using TessalyModel::AppModel;

namespace {

/// The colour of a plan step: warnings orange, what is left to do in the DAW blue.
const char* stepColour(const std::string& line) {
    // The warning test comes first, so a line that also begins with the Pro Tools words would
    // still be orange. The null at the end means no colour of its own.
    if (FaceText::isWarning(line)) return Style::orange;
    if (line.starts_with("Then in Pro Tools")) return Style::blue;
    return nullptr;
}

void addRow(LineList* list, const QString& text, const char* colour, bool heading = false) {
    auto* item = list->addLine(text, colour);
    if (heading) {
        auto font = item->font();
        font.setBold(true);
        item->setFont(font);
        // Enabled is the sole flag left, so a heading can't be selected like the rows under it.
        item->setFlags(Qt::ItemIsEnabled);
        // planTexts() recognises a heading by this mark and puts "# " before its text; without it
        // a heading would read like a step.
        item->setData(Qt::UserRole, "heading");
    }
}

/// A stem's row: its name, which gives way in the middle; its format as a dimmed caption at the
/// row's end; the warning mark of its problem, with the problem as the mark's tooltip.
QWidget* stemRow(const TessalyCore::StemFile& stem) {
    // Made without a parent, as the caller hands it straight to the list. stemTexts() searches
    // this widget for its parts, so the row must keep one ElidedLabel and the caption's object
    // name.
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 2, 4, 2);
    auto* name = new ElidedLabel(row);
    name->setFullText(QString::fromStdString(stem.name));
    line->addWidget(name, 1);
    if (const auto format = FaceText::stemFormat(stem)) {
        auto* caption = FaceLayout::label(QString::fromStdString(*format), row, Style::caption);
        // The problem mark may be a QLabel in the same row, so stemTexts() finds the format by
        // this name and not by type alone.
        caption->setObjectName("format");
        Style::secondary(caption);
        line->addWidget(caption);
    }
    if (stem.problem) {
        // The warning sign the plan's warnings start with, in their orange.
        auto* mark = new QLabel(QStringLiteral("\u26A0\uFE0E"), row);
        mark->setObjectName("problem");
        mark->setTextFormat(Qt::PlainText);
        Style::colour(mark, Style::orange);
        PlainToolTip::set(mark, QString::fromStdString(*stem.problem));
        line->addWidget(mark);
    }
    return row;
}

/// The stems pane: it takes dropped folders, margins included.
class DropPane : public QWidget {
public:
    DropPane(std::function<void(const QString&)> dropped, QWidget* parent)
        : QWidget(parent), dropped_(std::move(dropped)) {
        // Without this Qt sends the widget no drag or drop events, and the two handlers below
        // would not run.
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        // Qt delivers the drop only if the drag was accepted on entry. A drag without URLs, such
        // as plain text, is left unaccepted.
        if (event->mimeData()->hasUrls()) event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        // Only the first of several is scanned; what the scan makes of a file is the model's.
        const auto urls = event->mimeData()->urls();
        // Guards first() below, which must not be called on an empty list.
        if (urls.isEmpty()) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        dropped_(urls.first().toLocalFile());
    }

private:
    std::function<void(const QString&)> dropped_;
};

} // namespace

SessionFace::SessionFace(AppModel& model, FolderChooser chooser, QWidget* parent)
    : QWidget(parent), model_(model),
      chooser_(chooser ? std::move(chooser) : FolderChooser([](const QString& startIn) {
          // Used when the caller passes no chooser; a chooser passed in replaces the dialog
          // altogether.
          return FaceLayout::chooseFolder("Choose a stems folder", startIn);
      })) {
    auto* split = FaceLayout::split(this);
    // Built before the layout and passed in by address, so that the left pane is a DropPane; the
    // plan's pane goes in as null instead.
    stemsPane_ =
        new DropPane([this](const QString& folder) { model_.scanStems(folder.toStdString()); }, split);
    auto* left = FaceLayout::pane(split, 320, &stemsPane_);
    auto* stemsHeader = new QHBoxLayout;
    stemsHeader->addWidget(FaceLayout::label("Stems", stemsPane_, Style::headline));
    stemsHeader->addStretch(1);
    choose_ = new QPushButton("Choose folder…", stemsPane_);
    stemsHeader->addWidget(choose_);
    left->addLayout(stemsHeader);
    stemsPlaceholder_ = new Placeholder("Drop a folder of stems", "↓",
                                        "WAV stems from the client; Tessaly reads them, matches roles by the "
                                        "recipe and shows what it will build.",
                                        stemsPane_);
    left->addWidget(stemsPlaceholder_, 1);
    summary_ = new QVBoxLayout;
    left->addLayout(summary_);
    stems_ = new LineList(stemsPane_);
    // List and placeholder have the same stretch because draw() shows one of them at a time, and
    // the visible one fills the pane.
    left->addWidget(stems_, 1);

    QWidget* planPane = nullptr;
    auto* right = FaceLayout::pane(split, 420, &planPane);
    auto* planHeader = new QHBoxLayout;
    planHeader->addWidget(FaceLayout::label("Recipe", planPane, Style::headline));
    recipes_ = new QComboBox(planPane);
    recipes_->setFixedWidth(220);
    planHeader->addWidget(recipes_);
    planHeader->addStretch(1);
    build_ = new QPushButton("Build session", planPane);
    makeDefault(build_);
    planHeader->addWidget(build_);
    right->addLayout(planHeader);
    planPlaceholder_ = new Placeholder(
        "No plan yet", "☰",
        "Choose a stems folder; the recipe's rules name the tracks, folders, busses and groups.", planPane);
    right->addWidget(planPlaceholder_, 1);
    planSummary_ = FaceLayout::label({}, planPane);
    Style::caption(planSummary_);
    Style::secondary(planSummary_);
    right->addWidget(planSummary_);
    steps_ = new LineList(planPane);
    Style::monospaced(steps_);
    right->addWidget(steps_, 1);
    // Index 1 is the plan pane, which is favoured when the splitter gets wider.
    split->setStretchFactor(1, 1);

    // A cancelled chooser returns nullopt and leaves the present inventory and plan as they are.
    connect(choose_, &QPushButton::clicked, this, [this] {
        const auto start = QString::fromStdString(model_.defaultStemsFolder());
        if (const auto folder = chooser_(start)) model_.scanStems(folder->toStdString());
    });
    // Qt emits activated for the user's picks and not for changes made in code, so refilling the
    // picker in draw() doesn't write back to the model.
    connect(recipes_, &QComboBox::activated, this,
            [this](int index) { model_.selectedRecipe = recipes_->itemText(index).toStdString(); });
    connect(build_, &QPushButton::clicked, this, [this] { model_.buildSession(); });
    // A recipe chosen here or by the model plans the stems again; the value found when the
    // face appears does not.
    auto* replan = new Redraw(this, [this] { model_.replan(); });
    replan->on(model.selectedRecipe);

    auto* redraw = new Redraw(this, [this] { draw(); });
    // These two lines name every model value that draw() reads. A value newly read there must be
    // added here too, or the face goes stale when it changes.
    redraw->on(model.inventory).on(model.plan).on(model.recipes).on(model.selectedRecipe).on(model.buildLog);
    redraw->on(model.isBuilding).on(model.ptsl);
    redraw->now();
    // Asked after the model has published the question, outside its notification.
    TessalyApp::bind(model.buildQuestion, this, [this](const std::optional<AppModel::BuildQuestion>& question) {
        if (question) QMetaObject::invokeMethod(this, &SessionFace::askAboutOtherTracks, Qt::QueuedConnection);
    });
}

// Rebuilds the whole face from the model, keeping nothing from the last drawing. The stems and the
// header come first because the method returns early without a plan, and again with an empty log;
// code that must run in those cases belongs above the returns.
void SessionFace::draw() {
    const auto& inventory = model_.inventory.get();
    // Depends on whether a scan result exists, not on its size: an inventory without files shows
    // an empty list, not the placeholder.
    stemsPlaceholder_->setVisible(!inventory);
    stems_->setVisible(inventory.has_value());
    FaceLayout::clear(summary_);
    stems_->clear();
    if (inventory) {
        for (const auto& line : inventory->summary()) {
            auto* label = FaceLayout::label(QString::fromStdString(line), this);
            Style::caption(label);
            Style::colour(label, FaceText::isWarning(line) ? Style::orange : Style::dimmed);
            // A damaged stem's line names the file and what is wrong with it: it wraps in the
            // narrow pane rather than losing its end.
            label->setWordWrap(true);
            summary_->addWidget(label);
        }
        for (const auto& stem : inventory->files) {
            auto* item = stems_->addRow(stemRow(stem));
            // Set on the item as well as on the mark, so the problem can also be read away from
            // the small sign.
            if (stem.problem) item->setToolTip(PlainToolTip::of(QString::fromStdString(*stem.problem)));
        }
    }

    QStringList recipeNames;
    for (const auto& recipe : model_.recipes.get())
        recipeNames << QString::fromStdString(recipe.name);
    FaceLayout::fill(recipes_, recipeNames, QString::fromStdString(model_.selectedRecipe.get()));

    const auto& plan = model_.plan.get();
    const bool building = model_.isBuilding.get();
    build_->setText(building ? "Building…" : "Build session");
    // Needs a buildable plan, no running build and a PTSL connection. The plan is tested first
    // because it is dereferenced next.
    build_->setEnabled(plan && plan->isBuildable() && !building && model_.ptsl.get().isConnected);
    planPlaceholder_->setVisible(!plan);
    planSummary_->setVisible(plan.has_value());
    steps_->setVisible(plan.has_value());
    steps_->clear();
    // Emptied without a plan, since planTexts() reads the label even while it is hidden.
    planSummary_->setText(plan ? QString::fromStdString(FaceText::planSummary(*plan)) : QString());
    if (!plan) return;
    addRow(steps_, "What Build will do", nullptr, true);
    for (const auto& step : plan->steps())
        addRow(steps_, QString::fromStdString(step), stepColour(step));
    const auto& log = model_.buildLog.get();
    if (log.empty()) return;
    addRow(steps_, "Build log", nullptr, true);
    // Lines are told apart by their text: warnings first, then those that start with the cross
    // sign and a space. The rest go in uncoloured.
    for (const auto& line : log) {
        // A warning tells what the build does to the session before it does it, and a failure
        // (a question answered Cancel among them) why it did not: read whole, in the pane's width.
        if (FaceText::isWarning(line)) steps_->addWrappedLine(QString::fromStdString(line), Style::orange);
        else if (line.starts_with("\u2717 ")) steps_->addWrappedLine(QString::fromStdString(line), Style::red);
        else addRow(steps_, QString::fromStdString(line), nullptr);
    }
}

// Runs from the event queue, so it reads the question afresh: it may have been withdrawn since the
// call was posted. exec() then runs an event loop of its own, during which asking_ turns away a
// second call that would open another box.
void SessionFace::askAboutOtherTracks() {
    const auto question = model_.buildQuestion.get();
    if (!question || asking_) return;
    asking_ = true;
    // The face can be destroyed while the box is open, and the box, its child, goes with it. Both
    // are held by QPointer, so each can be tested after exec().
    const QPointer<SessionFace> alive(this);
    // A new take goes beside its own earlier take, not beside another song's tracks.
    const char* asked = question->kind == AppModel::BuildQuestion::Kind::newTakes
                            ? "Import a new take of stems the session already holds?"
                            : "Import the stems beside tracks they did not make?";
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Question, "Build session", asked, QMessageBox::NoButton, this);
    box->setObjectName("otherTracks");
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QString::fromStdString(question->text));
    // The box's own text format doesn't reach the informative text, which has a separate label.
    // The loop must come after that text is set, and it shows track names with markup characters
    // literally.
    for (auto* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    auto* beside = box->addButton("Import Beside", QMessageBox::AcceptRole);
    auto* cancel = box->addButton("Cancel", QMessageBox::RejectRole);
    // Nothing is imported unless the engineer says so.
    box->setDefaultButton(cancel);
    // Escape and closing the window count as Cancel.
    box->setEscapeButton(cancel);
    box->exec();
    // Anything but a click on the import button gives false, a vanished box included.
    const bool importBeside = box && box->clickedButton() == beside;
    // The parent would otherwise keep every finished box until the face itself is destroyed.
    if (box) box->deleteLater();
    if (!alive) return;
    // Reset before the model is answered, so that a question published in response finds the face
    // free.
    asking_ = false;
    model_.answerBuild(importBeside);
}

// With one summary line and two stems, of which one has a format, this gives 1 + 2 + 1 = 4 texts.
QStringList SessionFace::stemTexts() const {
    QStringList texts;
    // The cast holds because draw() puts nothing but labels into this layout.
    for (int i = 0; i < summary_->count(); ++i)
        texts << static_cast<QLabel*>(summary_->itemAt(i)->widget())->text();
    for (int i = 0; i < stems_->count(); ++i) {
        const auto* row = stems_->itemWidget(stems_->item(i));
        // Takes the full name, not the shortened one on screen.
        texts << row->findChild<ElidedLabel*>()->fullText();
        if (const auto* format = row->findChild<QLabel*>("format")) texts << format->text();
    }
    return texts;
}

// The first entry is there even without a plan: the list is then empty and the result is a single
// empty string.
QStringList SessionFace::planTexts() const {
    QStringList texts{planSummary_->text()};
    for (int i = 0; i < steps_->count(); ++i) {
        const auto* item = steps_->item(i);
        texts << (item->data(Qt::UserRole) == "heading" ? "# " + item->text() : steps_->lineText(i));
    }
    return texts;
}

// Asks isHidden() because isVisible() is also false while the face or its window isn't shown,
// whatever draw() has set.
bool SessionFace::showsStemsPlaceholder() const {
    return !stemsPlaceholder_->isHidden();
}

bool SessionFace::showsPlanPlaceholder() const {
    return !planPlaceholder_->isHidden();
}

} // namespace TessalyApp
