/*
 * Shows the print lists and their versions on the left, and warnings, receipts and the task list
 * on the right, all drawn from the AppModel. Clicks write to the model or call it, and its changes
 * come back through three Redraws, each rebuilding one part of the face. The on/off choices of
 * versions are kept here in enabled_ and are read when Run is clicked. While a bounce is awaited,
 * a timer rewrites the last line of the task list between redraws, so drawRight and showBounceWait
 * must agree on what that line is.
 */
#include "Tessaly/app/faces/PrintFace.hpp"

#include "Tessaly/app/faces/DefaultButton.hpp"
#include "Tessaly/app/faces/FaceLayout.hpp"
#include "Tessaly/app/faces/FaceText.hpp"
#include "Tessaly/app/shell/Bind.hpp"
#include "Tessaly/app/shell/Redraw.hpp"
#include "Tessaly/app/widgets/ElidedLabel.hpp"
#include "Tessaly/app/widgets/LineList.hpp"
#include "Tessaly/app/windows/Style.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

namespace TessalyApp {

using TessalyModel::AppModel;

namespace {

// Joins with a comma and a space; an empty list gives an empty text.
std::string commaList(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Begins the event line that starts a version; the rest of that line is the version's name, which
// awaitedBounce cuts out by this mark's size.
const std::string startedMark = "\u25B6 ";

/// "0:07", "12:40", "1:02:09".
std::string elapsedText(std::chrono::seconds elapsed) {
    // The wall clock can be set back during a bounce, so a negative time counts as zero.
    const auto total = std::max<std::int64_t>(elapsed.count(), 0);
    // 3729 seconds are 1 hour, 62 % 60 = 2 minutes and 9 seconds, shown as "1:02:09".
    const auto hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
    return hours > 0 ? fmt::format("{}:{:02}:{:02}", hours, minutes, seconds)
                     : fmt::format("{}:{:02}", minutes, seconds);
}

} // namespace

// An empty chooser or clock is replaced by the folder dialog or the system clock, so both can be
// called later without a check. The widgets are built first, since the three first draws at the
// end fill them.
PrintFace::PrintFace(AppModel& model, FolderChooser chooser, Clock now, QWidget* parent)
    : QWidget(parent), model_(model),
      chooser_(chooser ? std::move(chooser)
                       : FolderChooser([] { return FaceLayout::chooseFolder("Choose the output folder"); })),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {
    auto* split = FaceLayout::split(this);
    QWidget* leftPane = nullptr;
    auto* left = FaceLayout::pane(split, 380, &leftPane);
    auto* header = new QHBoxLayout;
    header->addWidget(FaceLayout::label("Print list", leftPane, Style::headline));
    lists_ = new QComboBox(leftPane);
    lists_->setFixedWidth(220);
    header->addWidget(lists_);
    header->addStretch(1);
    cancel_ = new QPushButton("Cancel", leftPane);
    run_ = new QPushButton("Run", leftPane);
    makeDefault(run_);
    header->addWidget(cancel_);
    header->addWidget(run_);
    left->addLayout(header);
    mixed_ = FaceLayout::label("", leftPane, Style::caption);
    mixed_->setTextFormat(Qt::PlainText);
    mixed_->setWordWrap(true);
    Style::colour(mixed_, Style::orange);
    left->addWidget(mixed_);
    auto* scroll = new QScrollArea(leftPane);
    scroll->setWidgetResizable(true);
    auto* versionsBox = new QWidget(scroll);
    versions_ = new QVBoxLayout(versionsBox);
    scroll->setWidget(versionsBox);
    left->addWidget(scroll, 1);
    auto* outputRow = new QHBoxLayout;
    outputRow->addWidget(FaceLayout::label("Output:", leftPane, Style::caption));
    output_ = new ElidedLabel(leftPane);
    Style::caption(output_);
    Style::secondary(output_);
    outputRow->addWidget(output_, 1);
    change_ = new QPushButton("Change…", leftPane);
    Style::small(change_);
    outputRow->addWidget(change_);
    left->addLayout(outputRow);

    QWidget* rightPane = nullptr;
    auto* right = FaceLayout::pane(split, 420, &rightPane);
    // A run of many versions has more warnings and receipts than the pane is tall: they
    // scroll, each line at its own height, instead of being pressed into each other and over
    // the task list.
    receiptArea_ = new QScrollArea(rightPane);
    // The content takes the width of the area, so the wrapped labels in it break at the pane's
    // width and it scrolls downwards.
    receiptArea_->setWidgetResizable(true);
    receiptArea_->setFrameShape(QFrame::NoFrame);
    receiptArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* results = new QWidget(receiptArea_);
    auto* resultsColumn = new QVBoxLayout(results);
    resultsColumn->setContentsMargins(0, 0, 0, 0);
    resultsColumn->setSpacing(right->spacing());
    // Warnings and receipts have a layout each, so drawRight can empty them without touching the
    // heading and the note between them.
    warningBox_ = new QVBoxLayout;
    resultsColumn->addLayout(warningBox_);
    resultsColumn->addWidget(FaceLayout::label("Receipts", results, Style::headline));
    receiptNote_ = FaceLayout::label("", results, Style::caption);
    Style::secondary(receiptNote_);
    receiptNote_->setWordWrap(true);
    resultsColumn->addWidget(receiptNote_);
    receiptBox_ = new QVBoxLayout;
    resultsColumn->addLayout(receiptBox_);
    // Takes the spare height, so a few receipts stay at the top instead of spreading out.
    resultsColumn->addStretch(1);
    receiptArea_->setWidget(results);
    right->addWidget(receiptArea_, 3);
    right->addWidget(FaceLayout::label("Task list", rightPane, Style::headline));
    tasks_ = new LineList(rightPane);
    Style::monospaced(tasks_);
    Style::caption(tasks_);
    right->addWidget(tasks_, 2);
    split->setStretchFactor(1, 1);
    // The DAW says nothing while it bounces; the ticking time shows the print is still alive.
    bounceTimer_ = new QTimer(this);
    bounceTimer_->setInterval(1000);
    // The tick changes one line's text and leaves the rest of the task list as drawn.
    connect(bounceTimer_, &QTimer::timeout, this, [this] { showBounceWait(); });

    // activated comes from the user's choice and not from a change made in code, so filling the
    // box in draw does not write a selection back to the model.
    connect(lists_, &QComboBox::activated, this,
            [this](int index) { model_.selectedList = lists_->itemText(index).toStdString(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.cancelPrint(); });
    // The versions are gathered at the click, so the check boxes count as they stand then.
    connect(run_, &QPushButton::clicked, this, [this] { model_.startPrint(versionsToPrint()); });
    connect(change_, &QPushButton::clicked, this, [this] {
        const auto folder = chooser_();
        // No folder was chosen: the project keeps the one it has.
        if (!folder) return;
        // Without a project the chosen folder has nowhere to be kept.
        if (auto project = model_.project.get()) {
            // `project` is a copy; the model sees the new folder when the whole project is
            // assigned back.
            project->outputFolder = folder->toStdString();
            model_.project = project;
        }
    });

    // The version rows have a Redraw of their own: an event or a receipt arriving during a print
    // does not rebuild the check boxes.
    auto* versionsRedraw = new Redraw(this, [this] { drawVersions(); });
    versionsRedraw->on(model.printLists).on(model.selectedList).on(model.specSheet).on(model.ptsl);
    auto* redraw = new Redraw(this, [this] { draw(); });
    redraw->on(model.printLists).on(model.selectedList).on(model.isPrinting).on(model.ptsl).on(model.project).on(model.deliveryRoot).on(model.mixedSession);
    auto* rightRedraw = new Redraw(this, [this] { drawRight(); });
    rightRedraw->on(model.currentRun).on(model.printReceipts).on(model.events).on(model.printWarnings).on(model.isPrinting);
    // The first drawing, from what the model holds already.
    versionsRedraw->now();
    redraw->now();
    rightRedraw->now();
    TessalyApp::bind(model.mutesQuestion, this, [this](const std::optional<AppModel::MutesQuestion>& question) {
        // Queued, so the box, which runs an event loop of its own, opens after the model's change
        // notice has returned. answerMutes reads the question again, as it may be gone by then.
        if (question) QMetaObject::invokeMethod(this, &PrintFace::answerMutes, Qt::QueuedConnection);
    });
}

// Falls back to the first list when the selected name matches none, and gives nullptr when there
// are no lists. The pointer leads into the model's lists, so use it at once and do not keep it
// past a change of them.
const TessalyCore::PrintList* PrintFace::currentList() const {
    const auto& lists = model_.printLists.get();
    for (const auto& list : lists)
        if (list.name == model_.selectedList.get()) return &list;
    return lists.empty() ? nullptr : &lists.front();
}

// Puts the model's open question to the user and hands the answer back. While the box is open its
// event loop can run another queued call of this method; askingMutes_ makes that one return
// without a second box.
void PrintFace::answerMutes() {
    const auto question = model_.mutesQuestion.get();
    if (!question || askingMutes_) return;
    askingMutes_ = true;
    const QPointer<PrintFace> alive(this);
    const auto answer = askAboutMutes(*question, this);
    // The face may have been destroyed while the box was open; no member may be touched then.
    if (!alive) return;
    askingMutes_ = false;
    model_.answerMutes(answer);
}

// True takes the mutes back, false keeps them, and nullopt means cancelled or that the box went
// away unanswered. The QPointer notices when the parent is destroyed during exec and takes the box
// with it.
std::optional<bool> PrintFace::askAboutMutes(const AppModel::MutesQuestion& question, QWidget* parent) {
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Question, "Tracks Left Muted",
                        QString::fromStdString("An earlier print left tracks muted in the session."),
                        QMessageBox::NoButton, parent);
    box->setObjectName("mutesLeft");
    box->setTextFormat(Qt::PlainText);
    // Set before the labels are gone through below, so the label that shows this text is among
    // them.
    box->setInformativeText(QString::fromStdString(question.text + "."));
    // Track and list names are anyone's text: never read as markup.
    for (auto* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    auto* takeBack = box->addButton("Take Them Back", QMessageBox::AcceptRole);
    auto* keep = box->addButton("Keep Them as They Are", QMessageBox::DestructiveRole);
    auto* cancel = box->addButton("Cancel", QMessageBox::RejectRole);
    box->setDefaultButton(takeBack);
    // Escape or closing the window counts as Cancel, so neither decides about the mutes.
    box->setEscapeButton(cancel);
    box->exec();
    if (!box) return std::nullopt;
    // Read before the box is handed to deleteLater; the buttons belong to the box.
    const auto* clicked = box->clickedButton();
    box->deleteLater();
    if (clicked == takeBack) return true;
    if (clicked == keep) return false;
    return std::nullopt;
}

// Keeps the order of the list. Empty when there is no list or every version is off.
std::vector<TessalyCore::PrintVersion> PrintFace::versionsToPrint() const {
    std::vector<TessalyCore::PrintVersion> chosen;
    if (const auto* list = currentList())
        for (const auto& version : list->versions)
            if (isOn(version)) chosen.push_back(version);
    return chosen;
}

// A choice made in the face wins over the version's own setting. Choices are kept by version name,
// so they outlast a rebuild of the rows.
bool PrintFace::isOn(const TessalyCore::PrintVersion& version) const {
    const auto found = enabled_.find(version.name);
    return found == enabled_.end() ? version.enabled : found->second;
}

// Brings the list box, the buttons, the output folder and the mixed session warning up to date.
// The widgets stay; just their contents change.
void PrintFace::draw() {
    QStringList names;
    for (const auto& list : model_.printLists.get())
        names << QString::fromStdString(list.name);
    const auto* list = currentList();
    // With no list the current name is empty.
    FaceLayout::fill(lists_, names, list ? QString::fromStdString(list->name) : QString());
    const bool printing = model_.isPrinting.get();
    cancel_->setVisible(printing);
    run_->setText(printing ? "Printing…" : "Run");
    // Run needs a PTSL connection and no print under way.
    run_->setEnabled(!printing && model_.ptsl.get().isConnected);
    const auto& project = model_.project.get();
    // The project's own folder, or the model's default when no project is open.
    const auto folder = project ? project->outputFolder.string() : model_.defaultDeliveryRoot();
    output_->setFullText(QString::fromStdString(folder));
    const auto& mixed = model_.mixedSession.get();
    mixed_->setText(QString::fromStdString("\u26A0\uFE0E " + mixed.value_or("")));
    mixed_->setVisible(mixed.has_value());
}

// Builds every row anew, taking each check box from isOn, so a rebuild loses no choice.
void PrintFace::drawVersions() {
    FaceLayout::clear(versions_);
    // rows_ points at the widgets of the rows cleared above, so it is emptied along with them.
    rows_.clear();
    const auto* list = currentList();
    if (!list) return;
    // One time for all rows, so every Spec is judged stale or not at the same moment.
    const auto now = now_();
    for (const auto& version : list->versions) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        auto* toggle = new QCheckBox(row);
        // Set before toggled is connected; otherwise drawing a version that is on would record it
        // in enabled_ as the user's choice and hide later changes of its own setting.
        toggle->setChecked(isOn(version));
        connect(toggle, &QCheckBox::toggled, this,
                [this, name = version.name](bool on) { enabled_[name] = on; });
        line->addWidget(toggle, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QHBoxLayout;
        auto* name = FaceLayout::label(QString::fromStdString(version.name), row, Style::headline);
        auto* tag = FaceLayout::label("limiter off", row, Style::caption);
        tag->setStyleSheet("background: palette(midlight); border-radius: 7px; padding: 2px;");
        tag->setVisible(version.limiterOff);
        title->addWidget(name);
        title->addWidget(tag);
        title->addStretch(1);
        texts->addLayout(title);

        const auto sources = version.allSources();
        auto sourceLine = commaList(sources);
        // Sources Kick and Bass with Vox muted read "Kick, Bass · mute Vox".
        if (!version.mutes.empty()) sourceLine += " · mute " + commaList(version.mutes);
        auto* sourcesLabel = FaceLayout::label(QString::fromStdString(sourceLine), row, Style::caption);
        Style::secondary(sourcesLabel);
        texts->addWidget(sourcesLabel);

        auto* spec = FaceLayout::label("", row, Style::caption);
        // The summary turns red once the row is stale; a missing row is named in red, so the
        // version is still listed.
        if (const auto specRow = model_.specSheet.get().row(version.spec)) {
            spec->setText(QString::fromStdString(FaceText::specSummary(*specRow, version.limiterOff, now)));
            Style::colour(spec, specRow->isStale(now, FaceText::staleAfterDays) ? Style::red : Style::dimmed);
        } else {
            spec->setText(QString::fromStdString("no Spec row " + version.spec));
            Style::colour(spec, Style::red);
        }
        spec->setWordWrap(true);
        texts->addWidget(spec);

        auto* bus = FaceLayout::label("", row, Style::caption);
        Style::colour(bus, Style::orange);
        // Compares the sources with the buses PTSL reports, which is why a change of ptsl redraws
        // the versions too.
        const auto warning = FaceText::busWarning(sources, model_.ptsl.get().buses);
        bus->setText(QString::fromStdString(warning.value_or("")));
        bus->setVisible(warning.has_value());
        texts->addWidget(bus);
        line->addLayout(texts, 1);
        // The row was made without a parent; adding it to the layout gives it one.
        versions_->addWidget(row);
        rows_.push_back({toggle, name, tag, sourcesLabel, spec, bus});
    }
    versions_->addStretch(1);
}

// Rebuilds warnings, receipts and task list together, then settles whether a bounce is awaited.
// That comes last because the waiting line must be the last item of the list.
void PrintFace::drawRight() {
    FaceLayout::clear(warningBox_);
    warnings_.clear();
    for (const auto& warning : model_.printWarnings.get()) {
        auto* line =
            FaceLayout::label(QString::fromStdString("\u26A0\uFE0E " + warning), nullptr, Style::caption);
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        Style::colour(line, Style::orange);
        warningBox_->addWidget(line);
        warnings_.push_back(line);
    }
    FaceLayout::clear(receiptBox_);
    receipts_.clear();
    // The running print's receipts as they come, never the last run's beside this print's task list.
    const bool printing = model_.isPrinting.get();
    const auto& run = model_.currentRun.get();
    const std::vector<TessalyCore::PrintReceipt> none;
    const auto& shown = printing ? model_.printReceipts.get() : run ? run->receipts : none;
    // The note stands in for receipts just while a print runs and has none yet; otherwise its text
    // is empty and it is hidden.
    receiptNote_->setText(printing && shown.empty()
                              ? "No receipt of this print yet: each one appears here once its print is measured."
                              : "");
    receiptNote_->setVisible(!receiptNote_->text().isEmpty());
    for (const auto& receipt : shown) {
        auto* row = new QWidget;
        auto* column = new QVBoxLayout(row);
        column->setSpacing(3);
        column->setContentsMargins(0, 2, 0, 2);
        const bool passed = receipt.verdict.pass;
        // A long file name keeps its start and its extension, whole in its tooltip.
        auto* file = new ElidedLabel(row);
        Style::monospaced(file);
        Style::colour(file, passed ? Style::green : Style::red);
        file->setFullText(QString::fromStdString((passed ? "✔ " : "✖ ") + receipt.file));
        column->addWidget(file);
        auto* summary = FaceLayout::label(QString::fromStdString(receipt.summary()), row, Style::caption);
        Style::secondary(summary);
        summary->setWordWrap(true);
        column->addWidget(summary);
        QPushButton* retry = nullptr;
        // A retry button needs both a failed verdict and a suggested gain; for other receipts
        // `retry` stays null in receipts_.
        if (!passed && receipt.verdict.suggestedGainDB) {
            const double gain = *receipt.verdict.suggestedGainDB;
            retry = new QPushButton(QString::fromStdString(FaceText::printAgainTitle(gain)), row);
            Style::small(retry);
            // The DAW's scripting has no fader command: the engineer sets the trim.
            connect(retry, &QPushButton::clicked, this, [this, receipt, gain] {
                // The receipt and the gain were captured by value, so a click still has them after
                // the model's receipts have changed.
                model_.toast = AppModel::Toast::report(
                    FaceText::printAgainMessage(receipt.source, gain, receipt.version));
            });
            column->addWidget(retry, 0, Qt::AlignLeft);
        }
        receiptBox_->addWidget(row);
        receipts_.push_back({passed, QString::fromStdString(receipt.file), summary->text(), retry, row});
    }
    tasks_->clear();
    // A failure has the cross and a space as its first text after any leading spaces. The cross is
    // three bytes in UTF-8, hence the four compared. The check for npos comes first because
    // compare throws for a position past the end.
    for (const auto& line : model_.events.get()) {
        // A failure says why in a line longer than the pane is wide: read whole, wrapped.
        if (line.find_first_not_of(' ') != std::string::npos &&
            line.compare(line.find_first_not_of(' '), 4, "\u2717 ") == 0)
            tasks_->addWrappedLine(QString::fromStdString(line));
        else
            tasks_->addLine(QString::fromStdString(line));
    }
    const auto awaited = awaitedBounce();
    if (!awaited) {
        // Both go together: a tick after this would otherwise write the waiting time over the last
        // real event.
        bounceSince_.reset();
        bounceTimer_->stop();
        return;
    }
    // The time starts afresh when another event line is awaited. A redraw for the same line keeps
    // it, so a warning that arrives after 40 seconds does not put the count back to 0:00.
    if (!bounceSince_ || bounceSince_->first != *awaited) bounceSince_ = std::pair(*awaited, now_());
    // An empty line of its own for showBounceWait to fill, so no event is overwritten.
    tasks_->addLine(QString());
    showBounceWait();
    // Starting a running timer again would begin its second anew, and frequent redraws could hold
    // the tick back.
    if (!bounceTimer_->isActive()) bounceTimer_->start();
}

// Gives the index of the event line that started the bounce still under way, or nullopt when not
// printing, when nothing has started or when the last one started has ended.
std::optional<std::size_t> PrintFace::awaitedBounce() const {
    if (!model_.isPrinting.get()) return std::nullopt;
    const auto& lines = model_.events.get();
    // Searched from the end, so the version started last decides and earlier ones are not looked
    // at.
    for (std::size_t index = lines.size(); index-- > 0;) {
        if (!lines[index].starts_with(startedMark)) continue;
        // The name is compared with the colon after it, so "  bounced Main: " ends Main, while "
        // bounced Main Wide: " does not.
        const std::string version = lines[index].substr(startedMark.size());
        // The version's bounce ends with its files or with its failure.
        for (std::size_t later = index + 1; later < lines.size(); ++later)
            if (lines[later].starts_with("  bounced " + version + ": ") ||
                lines[later].starts_with("  \u2717 " + version + ": "))
                return std::nullopt;
        return index;
    }
    return std::nullopt;
}

// Called by drawRight and by every tick. It relies on the last item being the line drawRight added
// for it.
void PrintFace::showBounceWait() {
    if (!bounceSince_ || tasks_->count() == 0) return;
    // Cut down to whole seconds: 7.9 seconds show as 0:07.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now_() - bounceSince_->second);
    tasks_->item(tasks_->count() - 1)
        ->setText(QString::fromStdString("  " + elapsedText(elapsed) + " waiting for the DAW to finish the bounce"));
}

} // namespace TessalyApp
