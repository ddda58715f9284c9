#include "Tessaly/app/faces/DeliverFace.hpp"

#include "Tessaly/app/faces/DefaultButton.hpp"
#include "Tessaly/app/faces/FaceLayout.hpp"
#include "Tessaly/app/faces/FaceText.hpp"
#include "Tessaly/app/shell/Bind.hpp"
#include "Tessaly/app/shell/Redraw.hpp"
#include "Tessaly/app/widgets/ElidedLabel.hpp"
#include "Tessaly/app/widgets/PlainToolTip.hpp"
#include "Tessaly/app/windows/Style.hpp"
#include "Tessaly/model/ModelText.hpp"

#include <QClipboard>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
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
    makeDefault(deliver_);
    for (auto* button : {redeliver_, printAgain_, deliver_})
        header->addWidget(button);
    right->addLayout(header);
    history_ = new QListWidget(rightPane);
    history_->setSelectionMode(QAbstractItemView::SingleSelection);
    right->addWidget(history_, 1);
    history_->viewport()->installEventFilter(this);
    split->setStretchFactor(1, 1);

    const auto add = [this](bool zip) {
        // Deliveries go under the delivery root, not where the stems came from.
        const auto folder = chooser_(zip ? "Choose the folder the zip archive goes in" : "Choose a delivery folder",
                                     QString::fromStdString(model_.defaultDeliveryRoot()));
        if (!folder) return;
        auto list = model_.destinations.get();
        list.push_back(zip ? DeliveryDestination::zip(folder->toStdString())
                           : DeliveryDestination::folder(folder->toStdString(), defaultPattern));
        model_.destinations = list;
    };
    connect(addFolder_, &QPushButton::clicked, this, [add] { add(false); });
    connect(addZip_, &QPushButton::clicked, this, [add] { add(true); });
    connect(addCloud_, &QPushButton::clicked, this, [this] {
        auto list = model_.destinations.get();
        for (const auto& destination : list)
            if (destination.kind == DeliveryDestination::Kind::cloud) return;
        list.push_back(DeliveryDestination::cloud());
        model_.destinations = list;
    });
    connect(sentTo_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.sentTo = text.toStdString(); });
    TessalyApp::bind(model.sentTo, sentTo_, [this](const std::string& text) {
        if (sentTo_->text().toStdString() != text) sentTo_->setText(QString::fromStdString(text));
    });
    connect(history_, &QListWidget::itemSelectionChanged, this, [this] {
        const auto items = history_->selectedItems();
        selectedRun_ = items.isEmpty()
                           ? std::nullopt
                           : std::optional(items.first()->data(Qt::UserRole).toString().toStdString());
        colourHistoryLines();
        drawHeader();
    });
    const auto deliver = [this] {
        if (const auto run = selectedRun()) model_.deliver(*run);
    };
    connect(redeliver_, &QPushButton::clicked, this, deliver);
    connect(deliver_, &QPushButton::clicked, this, deliver);
    connect(printAgain_, &QPushButton::clicked, this, [this] {
        if (const auto run = selectedRun()) {
            model_.selectedList = run->list;
            model_.face = AppModel::Face::print;
        }
    });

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

void DeliverFace::answerQuestion() {
    const auto question = model_.deliveryQuestion.get();
    if (!question || asking_) return;
    asking_ = true;
    const QPointer<DeliverFace> alive(this);
    const auto answer = askAboutOtherDelivery(*question, this);
    if (!alive) return;
    asking_ = false;
    model_.answerDelivery(answer);
}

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
    box->setDefaultButton(keep);
    box->setEscapeButton(cancel);
    box->exec();
    if (!box) return std::nullopt;
    const auto* clicked = box->clickedButton();
    box->deleteLater();
    if (replace && clicked == replace) return Clash::replace;
    if (clicked == keep) return Clash::keepBoth;
    return std::nullopt;
}

std::optional<TessalyCore::PrintRun> DeliverFace::selectedRun() const {
    if (selectedRun_)
        for (const auto& run : model_.runs.get())
            if (run.id == *selectedRun_) return run;
    return model_.currentRun.get();
}

QPushButton* DeliverFace::button(const QString& title) const {
    for (auto* button : findChildren<QPushButton*>())
        if (button->text() == title) return button;
    return nullptr;
}

QPushButton* DeliverFace::removeButton(int row) const {
    return static_cast<QPushButton*>(
        destinations_->itemWidget(destinations_->item(row))->findChild<QPushButton*>());
}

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
    const QSignalBlocker blocker(history_);
    history_->clear();
    for (const auto& run : model_.runs.get()) {
        auto* item = new QListWidgetItem(history_);
        item->setData(Qt::UserRole, QString::fromStdString(run.id));
        auto* row = new QWidget;
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(4, 3, 4, 3);
        column->setSpacing(2);
        auto* first = FaceLayout::label(QString::fromStdString(run.session + " · " + run.list), row);
        Style::headline(first);
        auto* second = FaceLayout::label(QString::fromStdString(FaceText::runDetails(run)), row);
        second->setObjectName("details");
        Style::caption(second);
        Style::secondary(second);
        // The run's folder elides in the middle at the row's width, whole in its tooltip.
        auto* third = new ElidedLabel(row);
        third->setObjectName("folder");
        Style::smallCaption(third);
        Style::tertiary(third);
        third->setFullText(QString::fromStdString(run.directory));
        for (QWidget* label : std::initializer_list<QWidget*>{first, second, third})
            column->addWidget(label);
        // What the print warned of stays with the run after the app is started again.
        for (const auto& text : FaceText::runWarnings(run)) {
            auto* warning = FaceLayout::label(QString::fromStdString(text), row);
            warning->setObjectName("warning");
            warning->setTextFormat(Qt::PlainText);
            Style::caption(warning);
            Style::colour(warning, Style::orange);
            warning->setWordWrap(true);
            column->addWidget(warning);
        }
        // Every delivery of the run, newest first, each marked where a later one replaced it.
        const auto& records = model_.deliveries.get();
        for (const auto& record : records) {
            if (record.runId != run.id) continue;
            // Green only where the start found nothing amiss: a place a cut-short delivery left
            // without this run's delivery is said instead.
            std::vector<std::string> absent, recovering;
            for (const auto& each : model_.absentDeliveries.get())
                if (each.deliveryId == record.id) absent.push_back(each.place);
            for (const auto& each : model_.recoveringDeliveries.get())
                if (each.deliveryId == record.id) recovering.push_back(each.place);
            auto* delivered = FaceLayout::label(QString::fromStdString(FaceText::deliveredLine(record, run.passed())), row);
            delivered->setObjectName(absent.empty() && recovering.empty() ? "delivered" : "absent");
            delivered->setTextFormat(Qt::PlainText);
            Style::caption(delivered);
            delivered->setWordWrap(true);
            QStringList paths;
            for (const auto& path : record.paths)
                paths << QString::fromStdString(path);
            PlainToolTip::set(delivered, paths.join('\n'));
            column->addWidget(delivered);
            const auto addLine = [&](const std::string& text, const char* name) {
                auto* line = FaceLayout::label(QString::fromStdString(text), row);
                line->setObjectName(name);
                line->setTextFormat(Qt::PlainText);
                line->setWordWrap(true);
                Style::caption(line);
                column->addWidget(line);
            };
            for (const auto& place : absent)
                addLine(FaceText::absentLine(place), "absent");
            for (const auto& place : recovering)
                addLine(FaceText::recoveringLine(place), "absent");
            // What the delivery found interrupted there and finished or took back first.
            if (!record.notes.empty()) addLine(record.notes, "notes");
            for (const auto& [place, by] : record.replacedBy(records)) {
                auto* replaced = FaceLayout::label(QString::fromStdString(FaceText::replacedLine(place, *by)), row);
                replaced->setObjectName("replaced");
                replaced->setTextFormat(Qt::PlainText);
                replaced->setWordWrap(true);
                Style::caption(replaced);
                Style::colour(replaced, Style::orange);
                column->addWidget(replaced);
            }
            if (const auto link = model_.shareLink(record)) {
                column->addLayout(shareLinkLine(*link, row));
            } else if (record.shareURL) {
                // No Copy for a link whose workspace the app does not hold: it may lead nowhere.
                auto* shared = FaceLayout::label(AppModel::shareLinkWithoutWorkspace, row);
                shared->setObjectName("shareLinkUnavailable");
                shared->setTextFormat(Qt::PlainText);
                Style::caption(shared);
                Style::secondary(shared);
                column->addWidget(shared);
            }
        }
        // The folder asks for no width: the row is as wide as its other lines or the list.
        item->setSizeHint(
            {std::max(first->sizeHint().width(), second->sizeHint().width()) + 8, row->sizeHint().height()});
        history_->setItemWidget(item, row);
        if (selectedRun_ == run.id) item->setSelected(true);
    }
    fitHistoryRows();
    colourHistoryLines();
}

void DeliverFace::fitHistoryRows() {
    // A wrapped warning or delivered line takes as many lines as the row's width gives it: each
    // row is as tall as its lines need at the width the list lays it out at, else it cuts them
    // or runs into the next row.
    const int width = history_->viewport()->width();
    for (int at = 0; at < history_->count(); ++at) {
        auto* item = history_->item(at);
        const QWidget* row = history_->itemWidget(item);
        if (!row) continue;
        const int rowWidth = std::max(width, item->sizeHint().width());
        const int height =
            row->hasHeightForWidth() ? row->heightForWidth(rowWidth) : row->sizeHint().height();
        if (item->sizeHint().height() != height) item->setSizeHint({item->sizeHint().width(), height});
    }
}

bool DeliverFace::eventFilter(QObject* watched, QEvent* event) {
    if (watched == history_->viewport() && event->type() == QEvent::Resize) fitHistoryRows();
    return QWidget::eventFilter(watched, event);
}

void DeliverFace::colourHistoryLines() {
    for (int at = 0; at < history_->count(); ++at) {
        auto* item = history_->item(at);
        const auto lines = [&](const char* name) { return history_->itemWidget(item)->findChildren<QLabel*>(name); };
        const auto colour = [&](QLabel* line, const char* own) {
            Style::colour(line, item->isSelected() ? "palette(highlighted-text)" : own);
        };
        // Grey, green and orange lines alike would be hard to read on the selection's blue.
        const std::pair<const char*, const char*> own[] = {{"details", Style::dimmed}, {"folder", Style::faint},
                                                           {"delivered", Style::green}, {"warning", Style::orange},
                                                           {"replaced", Style::orange}, {"absent", Style::orange},
                                                           {"notes", Style::dimmed},
                                                           {"shareLinkUnavailable", Style::dimmed}};
        for (const auto& [name, look] : own)
            for (auto* line : lines(name))
                colour(line, look);
    }
}

QHBoxLayout* DeliverFace::shareLinkLine(const std::string& url, QWidget* row) {
    auto* line = new QHBoxLayout;
    auto* link = new QLabel(QString::fromStdString(url), row);
    link->setObjectName("shareLink");
    link->setTextFormat(Qt::PlainText);
    // Selectable, not a live link: a click in the row selects the run, it never opens a browser.
    link->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Style::caption(link);
    line->addWidget(link, 1);
    auto* copy = new QPushButton("Copy", row);
    copy->setObjectName("copyLink");
    copy->setToolTip("Copy the share link");
    connect(copy, &QPushButton::clicked, this, [text = link->text()] { QGuiApplication::clipboard()->setText(text); });
    line->addWidget(copy);
    return line;
}

void DeliverFace::drawHeader() {
    const bool shown = selectedRun().has_value();
    for (auto* button : {redeliver_, printAgain_, deliver_})
        button->setVisible(shown);
    // A press while a delivery runs would deliver the run once more. One asked for before the
    // start's recovery has ended waits for it, and says so rather than that it is delivering.
    const bool delivering = model_.isDelivering.get();
    const bool waits = !model_.areDeliveriesRecovered.get();
    deliver_->setText(!delivering ? "Deliver" : waits ? "Waiting for recovery\u2026" : "Delivering\u2026");
    deliver_->setToolTip(waits ? QString(AppModel::deliveryWaits) : QString());
    deliver_->setEnabled(!delivering && !model_.destinations.get().empty());
    redeliver_->setEnabled(!delivering);
}

} // namespace TessalyApp
