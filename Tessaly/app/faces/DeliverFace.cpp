/*
 * Builds a two-pane face: destinations and recipient on the left, the history of runs with its
 * actions on the right. Clicks write to the model, and changes in the model come back through
 * Redraw and bind, so the click handlers do not redraw the lists themselves. The selection is kept
 * here as a run id and redraws the header directly. Questions about a delivery are shown as modal
 * boxes from a queued call, and the answer is handed back to the model.
 */
#include "Tessaly/app/faces/DeliverFace.hpp"

#include "Tessaly/app/faces/DefaultButton.hpp"
#include "Tessaly/app/faces/FaceLayout.hpp"
#include "Tessaly/app/faces/HistoryDelegate.hpp"
#include "Tessaly/app/faces/HistoryList.hpp"
#include "Tessaly/app/shell/Bind.hpp"
#include "Tessaly/app/shell/Redraw.hpp"
#include "Tessaly/app/widgets/ElidedLabel.hpp"
#include "Tessaly/app/windows/Style.hpp"
#include "Tessaly/model/ModelText.hpp"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <utility>

namespace TessalyApp {

using TessalyCore::DeliveryDestination;
using TessalyModel::AppModel;

namespace {

constexpr char defaultPattern[] = "{client}/{artist}/{title}/{date}";

} // namespace

// A chooser that is passed in replaces the folder dialog for both Add folder and Add zip; an empty
// one falls back to FaceLayout::chooseFolder. The widgets are created before the handlers and
// bindings that use them, so a new binding belongs after the widget it touches.
DeliverFace::DeliverFace(AppModel& model, FolderChooser chooser, QWidget* parent)
    : QWidget(parent), model_(model),
      chooser_(chooser ? std::move(chooser)
                       : FolderChooser([](const QString& title, const QString& startIn) {
                             return FaceLayout::chooseFolder(title, startIn);
                         })) {
    auto* split = FaceLayout::split(this);
    QWidget* leftPane = nullptr;
    auto* left = FaceLayout::pane(split, 360, &leftPane);
    auto* title = new QLabel("Destinations", leftPane);
    Style::headline(title);
    left->addWidget(title);
    // Stays in view while the kept destinations cannot be read, naming the file.
    destinationsUnreadable_ = new QLabel(leftPane);
    destinationsUnreadable_->setObjectName("destinationsUnreadable");
    // The text is shown literally, so a file name with angle brackets in it is not taken for
    // markup.
    destinationsUnreadable_->setTextFormat(Qt::PlainText);
    destinationsUnreadable_->setWordWrap(true);
    destinationsUnreadable_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Style::caption(destinationsUnreadable_);
    Style::colour(destinationsUnreadable_, Style::orange);
    left->addWidget(destinationsUnreadable_);
    TessalyApp::bind(model.destinationsUnreadable, destinationsUnreadable_,
                     [this](const std::optional<std::string>& text) {
                         destinationsUnreadable_->setVisible(text.has_value());
                         destinationsUnreadable_->setText(QString::fromStdString(text.value_or("")));
                     });
    destinations_ = new QListWidget(leftPane);
    destinations_->setMaximumHeight(180);
    // Nothing acts on a selected destination: each row carries its own remove button.
    destinations_->setSelectionMode(QAbstractItemView::NoSelection);
    left->addWidget(destinations_);
    auto* adds = new QHBoxLayout;
    addFolder_ = new QPushButton("Add folder…", leftPane);
    addZip_ = new QPushButton("Add zip…", leftPane);
    addCloud_ = new QPushButton("Add Halvorne link", leftPane);
    for (auto* button : {addFolder_, addZip_, addCloud_})
        adds->addWidget(button);
    adds->addStretch(1);
    left->addLayout(adds);
    sentTo_ = new QLineEdit(leftPane);
    sentTo_->setPlaceholderText("Sent to (typed by you; Tessaly sends nothing)");
    left->addWidget(sentTo_);
    auto* caption = new QLabel(
        "Every file is re-hashed against its receipt before it moves. Failed prints stay home.", leftPane);
    caption->setWordWrap(true);
    Style::caption(caption);
    Style::secondary(caption);
    left->addWidget(caption);
    left->addStretch(1);

    QWidget* rightPane = nullptr;
    auto* right = FaceLayout::pane(split, 420, &rightPane);
    auto* header = new QHBoxLayout;
    auto* history = new QLabel("History", rightPane);
    Style::headline(history);
    header->addWidget(history);
    header->addStretch(1);
    redeliver_ = new QPushButton("Re-deliver", rightPane);
    printAgain_ = new QPushButton("Print again", rightPane);
    deliver_ = new QPushButton("Deliver", rightPane);
    // Return presses this button only while it is visible and enabled, so the state set in
    // drawHeader guards the keyboard as well as the mouse.
    makeDefault(deliver_);
    for (auto* button : {redeliver_, printAgain_, deliver_})
        header->addWidget(button);
    right->addLayout(header);
    historyRows_ = new HistoryList(this);
    history_ = new QListView(rightPane);
    history_->setObjectName("history");
    history_->setModel(historyRows_);
    auto* rowLook = new HistoryDelegate(*historyRows_, history_);
    history_->setItemDelegate(rowLook);
    history_->setSelectionMode(QAbstractItemView::SingleSelection);
    // No click or key opens an editor. The explicit edit() call in the linkClicked handler below
    // still does, which is how a link becomes selectable.
    history_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows wrap at the list's width and are laid out again when it changes; never sideways.
    history_->setResizeMode(QListView::Adjust);
    history_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    history_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    history_->setContextMenuPolicy(Qt::CustomContextMenu);
    right->addWidget(history_, 1);
    split->setStretchFactor(1, 1);
    // The delegate reports plain indexes, so both are checked against the rows held now. The line
    // is compared with 0 before its cast, since -1 would turn into a huge unsigned number.
    connect(rowLook, &HistoryDelegate::copyClicked, this, [this](int row, int line) {
        if (row < 0 || row >= historyRows_->rowCount()) return;
        const auto& lines = historyRows_->row(row).lines;
        if (line >= 0 && static_cast<std::size_t>(line) < lines.size())
            QGuiApplication::clipboard()->setText(QString::fromStdString(lines[static_cast<std::size_t>(line)].text));
    });
    // The link, clicked, is shown in a label it can be selected from.
    connect(rowLook, &HistoryDelegate::linkClicked, this, [this](int row) {
        if (row >= 0 && row < historyRows_->rowCount()) history_->edit(historyRows_->index(row));
    });
    // The point is in the viewport's coordinates, which is what indexAt expects and why the
    // viewport, not the list, maps it to the screen. The menu belongs to this handler once rowMenu
    // returns it; deleting it here keeps used menus from piling up under the list.
    connect(history_, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        const QModelIndex index = history_->indexAt(point);
        if (!index.isValid()) return;
        if (QMenu* menu = rowMenu(index.row(), point)) {
            menu->exec(history_->viewport()->mapToGlobal(point));
            delete menu;
        }
    });

    // Shared by the two folder buttons, whose handlers each hold a copy because this local ends
    // with the constructor. Only a plain folder gets the naming pattern; a zip is made from the
    // chosen folder alone.
    const auto add = [this](bool zip) {
        // Deliveries go under the delivery root, not where the stems came from.
        const auto folder = chooser_(zip ? "Choose the folder the zip archive goes in" : "Choose a delivery folder",
                                     QString::fromStdString(model_.defaultDeliveryRoot()));
        // No folder means the choice was given up, and the destinations stay as they were.
        if (!folder) return;
        // A copy is changed and then assigned back whole, so the model takes the new list in one
        // step.
        auto list = model_.destinations.get();
        list.push_back(zip ? DeliveryDestination::zip(folder->toStdString())
                           : DeliveryDestination::folder(folder->toStdString(), defaultPattern));
        model_.destinations = list;
    };
    connect(addFolder_, &QPushButton::clicked, this, [add] { add(false); });
    connect(addZip_, &QPushButton::clicked, this, [add] { add(true); });
    // Adds at most one cloud destination: when the list already holds one, the click changes
    // nothing.
    connect(addCloud_, &QPushButton::clicked, this, [this] {
        auto list = model_.destinations.get();
        for (const auto& destination : list)
            if (destination.kind == DeliveryDestination::Kind::cloud) return;
        list.push_back(DeliveryDestination::cloud());
        model_.destinations = list;
    });
    // textEdited fires for typing but not for setText, so text arriving from the model is not sent
    // back to it.
    connect(sentTo_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.sentTo = text.toStdString(); });
    TessalyApp::bind(model.sentTo, sentTo_, [this](const std::string& text) {
        // Setting equal text would still move the cursor to the end, which would disturb someone
        // typing in the middle of the line.
        if (sentTo_->text().toStdString() != text) sentTo_->setText(QString::fromStdString(text));
    });
    // Connected after setModel, because setting a model gives the view a new selection model and a
    // connection to the earlier one would hear nothing.
    connect(history_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const auto rows = history_->selectionModel()->selectedRows();
        // A run removed from History takes its selection with it, as a click elsewhere would.
        selectedRun_ = rows.isEmpty() ? std::nullopt
                                      : std::optional(rows.first().data(HistoryList::runIdRole).toString().toStdString());
        drawHeader();
    });
    // Both buttons run the same delivery of the run that selectedRun() picks; they differ only in
    // when drawHeader enables them.
    const auto deliver = [this] {
        if (const auto run = selectedRun()) model_.deliver(*run);
    };
    connect(redeliver_, &QPushButton::clicked, this, deliver);
    connect(deliver_, &QPushButton::clicked, this, deliver);
    // Prints nothing by itself: it puts the run's list back as the selected one and then switches
    // to the print face.
    connect(printAgain_, &QPushButton::clicked, this, [this] {
        if (const auto run = selectedRun()) {
            model_.selectedList = run->list;
            model_.face = AppModel::Face::print;
        }
    });

    // The header depends on both groups of values, the destinations and delivery state here and
    // the runs below, so both redraws end with drawHeader. A new value read by a draw method has
    // to be added to the matching list of on() calls, or its changes will not show.
    auto* destinationsRedraw = new Redraw(this, [this] {
        drawDestinations();
        drawHeader();
    });
    destinationsRedraw->on(model.destinations)
        .on(model.isDelivering)
        .on(model.isCloudConnected)
        .on(model.areDeliveriesRecovered);
    // A cloud destination needs the workspace: offered only while it is connected.
    TessalyApp::bind(model.isCloudConnected, addCloud_, [this](bool connected) { addCloud_->setEnabled(connected); });
    auto* historyRedraw = new Redraw(this, [this] {
        drawHistory();
        drawHeader();
    });
    historyRedraw->on(model.runs)
        .on(model.currentRun)
        .on(model.deliveries)
        .on(model.isCloudConnected)
        .on(model.absentDeliveries)
        .on(model.recoveringDeliveries);
    destinationsRedraw->now();
    historyRedraw->now();
    // Asked after the model has published the question, outside its notification.
    TessalyApp::bind(model.deliveryQuestion, this, [this](const std::optional<AppModel::DeliveryQuestion>& question) {
        if (question) QMetaObject::invokeMethod(this, &DeliverFace::answerQuestion, Qt::QueuedConnection);
    });
}

// Runs from the event queue, so the question may have been withdrawn since the call was posted; it
// is read again and an empty one ends the call. The copy stays valid even if the model changes its
// question while the box is open.
void DeliverFace::answerQuestion() {
    const auto question = model_.deliveryQuestion.get();
    if (!question || asking_) return;
    // exec() runs a nested event loop in which another queued call can arrive. The flag turns that
    // call away, so two boxes are never open at once.
    asking_ = true;
    // The face can be destroyed during that loop. The guarded pointer tells, and then no member
    // may be touched, not even to clear the flag.
    const QPointer<DeliverFace> alive(this);
    std::optional<TessalyCore::DeliveryEngine::Clash> answer;
    if (question->twoSongs) {
        // Any answer says the prints go; where they go is judged and asked about afterwards.
        if (askToDeliverTwoSongs(*question, this)) answer = TessalyCore::DeliveryEngine::Clash::refuse;
    } else {
        answer = askAboutOtherDelivery(*question, this);
    }
    if (!alive) return;
    // Cleared before the answer goes out, as answering can lead to a further question. An empty
    // answer stands for Cancel.
    asking_ = false;
    model_.answerDelivery(answer);
}

bool DeliverFace::askToDeliverTwoSongs(const AppModel::DeliveryQuestion& question, QWidget* parent) {
    // The box is a child of the parent and can be destroyed with it while exec() runs; the guarded
    // pointer then reads null, which counts as not delivering.
    QPointer<QMessageBox> box = new QMessageBox(
        QMessageBox::Question, "Deliver",
        QString::fromStdString("Deliver prints of a session that holds two songs?"), QMessageBox::NoButton, parent);
    box->setObjectName("twoSongs");
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QString::fromStdString(
        "Each print sums the tracks of both songs, whatever its level: " + question.twoSongs.value_or("") + "."));
    // The note names stems folders anyone could have named: never read as markup.
    for (auto* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    auto* deliver = box->addButton("Deliver", QMessageBox::AcceptRole);
    auto* cancel = box->addButton("Cancel", QMessageBox::RejectRole);
    // A client would get two songs in one mix: a stray Return delivers nothing.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->exec();
    if (!box) return false;
    // Read before the box is given up. Escape resolves to the Cancel button, so it yields false
    // here.
    const bool delivers = box->clickedButton() == deliver;
    box->deleteLater();
    return delivers;
}

// Returns replace or keepBoth for those two buttons, and nothing for Cancel, Escape or a box
// destroyed while open. It only asks; the caller passes the choice on.
std::optional<TessalyCore::DeliveryEngine::Clash>
DeliverFace::askAboutOtherDelivery(const AppModel::DeliveryQuestion& question, QWidget* parent) {
    using Clash = TessalyCore::DeliveryEngine::Clash;
    const auto asked =
        TessalyModel::ModelText::otherDeliveryQuestion(question.run.startedAt, question.others, question.notes);
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question, "Deliver", QString::fromStdString(asked.text),
                                                QMessageBox::NoButton, parent);
    box->setObjectName("otherDelivery");
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QString::fromStdString(asked.informative));
    for (auto* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    // Over a document that cannot be read, or is not one of ours, nothing can be proven to be
    // that delivery's: only going beside it is offered.
    QAbstractButton* replace = asked.replaceable ? box->addButton("Replace", QMessageBox::DestructiveRole) : nullptr;
    auto* keep = box->addButton("Keep Both", QMessageBox::AcceptRole);
    auto* cancel = box->addButton("Cancel", QMessageBox::RejectRole);
    // Return goes to the choice that leaves the other delivery in place, while Replace takes a
    // deliberate press.
    box->setDefaultButton(keep);
    box->setEscapeButton(cancel);
    box->exec();
    if (!box) return std::nullopt;
    const auto* clicked = box->clickedButton();
    box->deleteLater();
    // The null check comes first because the Replace button may not have been offered, and a null
    // clicked button would otherwise compare equal to it.
    if (replace && clicked == replace) return Clash::replace;
    if (clicked == keep) return Clash::keepBoth;
    return std::nullopt;
}

// Only asks, and changes no record: true means Forget was pressed. The runs serve to name the
// interrupted delivery and the one it was replacing.
bool DeliverFace::askToForget(const TessalyCore::PlacementRecord& record, const std::vector<TessalyCore::PrintRun>& runs,
                              QWidget* parent) {
    using TessalyModel::ModelText;
    const std::string place = "'" + record.place + "'";
    // Completes the last sentence of the box. Without a replaced run id there is no earlier
    // delivery to name, so the wording stays general.
    const std::string before = record.replacedRunId.empty()
                                   ? "what it held before"
                                   : "the delivery of " + ModelText::runNamed(runs, record.replacedRunId) +
                                         " it was replacing";
    QPointer<QMessageBox> box = new QMessageBox(
        QMessageBox::Question, "Forget Tessaly's Record",
        QString::fromStdString("Forget Tessaly's record of the interrupted delivery of " +
                               ModelText::runNamed(runs, record.runId) + " into " + place + "?"),
        QMessageBox::NoButton, parent);
    box->setObjectName("forgetRecord");
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QString::fromStdString(
        "Nothing in " + place + " changes: what that delivery left there stays as it is, for you to look at. "
        "Tessaly will no longer finish that delivery, nor take " + place + " back to " + before + "."));
    // A place is a folder name anyone could have chosen: never read as markup.
    for (auto* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    auto* forget = box->addButton("Forget", QMessageBox::DestructiveRole);
    auto* cancel = box->addButton("Cancel", QMessageBox::RejectRole);
    // Forgetting cannot be undone: a stray Return keeps the record.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->exec();
    if (!box) return false;
    const bool forgot = box->clickedButton() == forget;
    box->deleteLater();
    return forgot;
}

// Picks the run the header buttons act on, in a fixed order: the selected row, then the current
// run, then the first in the list. A selected id that no longer matches a run falls through to the
// next choice. The result is a copy, so it outlasts changes to the model's list.
std::optional<TessalyCore::PrintRun> DeliverFace::selectedRun() const {
    const auto& runs = model_.runs.get();
    if (selectedRun_)
        for (const auto& run : runs)
            if (run.id == *selectedRun_) return run;
    if (const auto& current = model_.currentRun.get()) return current;
    // After a start nothing is printed yet: the newest run in History is the one to deliver.
    if (!runs.empty()) return runs.front();
    return std::nullopt;
}

// Matches the exact text shown now, so the deliver button is not found as \"Deliver\" while it
// reads \"Delivering…\". Returns null when no button matches.
QPushButton* DeliverFace::button(const QString& title) const {
    for (auto* button : findChildren<QPushButton*>())
        if (button->text() == title) return button;
    return nullptr;
}

// The row must exist, since its item and widget are used without a check. It relies on
// drawDestinations putting exactly one push button in each row.
QPushButton* DeliverFace::removeButton(int row) const {
    return static_cast<QPushButton*>(
        destinations_->itemWidget(destinations_->item(row))->findChild<QPushButton*>());
}

// Rebuilds all rows from the model, so pointers to row widgets must not be kept across a call.
void DeliverFace::drawDestinations() {
    destinations_->clear();
    for (const auto& destination : model_.destinations.get()) {
        auto* item = new QListWidgetItem(destinations_);
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 0, 4, 0);
        // A long root gives way in the middle, whole in its tooltip, so the row never grows
        // wider than the list and its remove button stays in view.
        auto* label = new ElidedLabel(row);
        label->setObjectName("destination");
        // Kept in the list as the engineer set it, but not offered as if a delivery could go there.
        const auto unavailable = model_.destinationUnavailable(destination);
        label->setFullText(QString::fromStdString(destination.label() + (unavailable ? " \u2014 " + *unavailable : "")));
        if (unavailable) Style::colour(label, Style::orange);
        line->addWidget(label, 1);
        auto* remove = new QPushButton("⊖", row);
        remove->setFlat(true);
        remove->setToolTip("Remove");
        line->addWidget(remove);
        // As wide as the row can shrink to: the list lays it out at its own width.
        item->setSizeHint({row->minimumSizeHint().width(), row->sizeHint().height()});
        destinations_->setItemWidget(item, row);
        // By id: two rows of the same folder and pattern go together.
        connect(remove, &QPushButton::clicked, this, [this, id = destination.id()] {
            auto list = model_.destinations.get();
            std::erase_if(list, [&](const DeliveryDestination& each) { return each.id() == id; });
            model_.destinations = list;
        });
    }
}

void DeliverFace::drawHistory() {
    historyRows_->setRows(HistoryRow::rowsOf(model_));
}

// Each added function is called for every row menu, in the order added, with the menu to fill and
// what was under the cursor.
void DeliverFace::addRowActions(RowActions actions) {
    rowActions_.push_back(std::move(actions));
}

// Returns a menu the caller must delete, or null when the row does not exist or no action applies
// to it.
QMenu* DeliverFace::rowMenu(int row, const QPoint& point) {
    if (row < 0 || row >= historyRows_->rowCount()) return nullptr;
    const HistoryRow& shown = historyRows_->row(row);
    const auto hit = HistoryDelegate::lineAt(shown, history_->visualRect(historyRows_->index(row)), history_->font(),
                                             point);
    // The run id is always filled in; the delivery id and place stay empty unless the point lies
    // on a line, so actions have to allow for both.
    RowHit asked{shown.runId, {}, {}};
    auto* menu = new QMenu(history_);
    if (hit) {
        // The link's text is copied into its action below, so the action does not depend on this
        // row still being there when it is chosen.
        const auto& line = shown.lines[hit->line];
        asked.deliveryId = line.deliveryId;
        asked.place = line.place;
        // The link is drawn, not a label: it is taken from here or with its Copy button.
        if (line.look == HistoryRow::Line::Look::shareLink)
            menu->addAction("Copy Link", this,
                            [text = QString::fromStdString(line.text)] { QGuiApplication::clipboard()->setText(text); });
    }
    for (const auto& actions : rowActions_)
        actions(*menu, asked);
    // An empty menu is dropped here, so the caller never pops up a blank one.
    if (menu->actions().isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

// Gives the first copy button in the row, in viewport coordinates, or an empty rectangle when the
// row is out of range or has no button.
QRect DeliverFace::copyButtonRect(int row) const {
    if (row < 0 || row >= historyRows_->rowCount()) return {};
    const QModelIndex index = historyRows_->index(row);
    // Scrolling comes before visualRect, because the rectangle depends on the scroll position and
    // would be out of date afterwards.
    history_->scrollTo(index);
    for (const auto& placed : HistoryDelegate::layout(historyRows_->row(row), history_->visualRect(index),
                                                      history_->font()))
        if (!placed.button.isEmpty()) return placed.button;
    return {};
}

// Sets all three buttons from the model and the selection. Without a run to act on they are
// hidden, which also stops the Return shortcut.
void DeliverFace::drawHeader() {
    const bool shown = selectedRun().has_value();
    for (auto* button : {redeliver_, printAgain_, deliver_})
        button->setVisible(shown);
    // A press while a delivery runs would deliver the run once more. One asked for before the
    // start's recovery has ended waits for it, and says so rather than that it is delivering.
    const bool delivering = model_.isDelivering.get();
    const bool waits = !model_.areDeliveriesRecovered.get();
    // The label turns to waiting only when a delivery has been asked for: idle shows \"Deliver\"
    // even before recovery ends, and the tooltip alone then mentions the wait.
    deliver_->setText(!delivering ? "Deliver" : waits ? "Waiting for recovery\u2026" : "Delivering\u2026");
    deliver_->setToolTip(waits ? QString(AppModel::deliveryWaits) : QString());
    deliver_->setEnabled(!delivering && !model_.destinations.get().empty());
    redeliver_->setEnabled(!delivering);
}

} // namespace TessalyApp
