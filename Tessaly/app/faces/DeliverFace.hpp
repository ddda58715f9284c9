#pragma once

#include "Tessaly/model/AppModel.hpp"

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QMenu;
class QPushButton;

namespace TessalyApp {

class HistoryList;

/// The Deliver face: the destinations and the "sent to" note on the left; the run history on
/// the right, each run marked with every delivery (where it went, what was not delivered, its
/// share link, and where a later Replace took its place), with Re-deliver, Print again and
/// Deliver for the selected run (or else the last one printed, or else the newest in History, so
/// they are offered at once after a start); while a delivery runs, Deliver reads "Delivering…"
/// and, with Re-deliver, waits. The selection belongs to the face and goes with it. The History
/// is a view of a list model (HistoryList, drawn by HistoryDelegate): a change redraws the rows
/// it touched and keeps the selection on its run. Main thread only.
class DeliverFace : public QWidget {
    Q_OBJECT
public:
    /// Asks for a folder with a dialog titled `title` that opens in `startIn`; nullopt when the
    /// engineer cancels.
    using FolderChooser = std::function<std::optional<QString>(const QString& title, const QString& startIn)>;

    explicit DeliverFace(TessalyModel::AppModel& model, FolderChooser chooser = {},
                         QWidget* parent = nullptr);

    QListWidget* destinations() const { return destinations_; }
    /// The notice shown while the kept destinations cannot be read.
    QLabel* destinationsUnreadable() const { return destinationsUnreadable_; }
    QListView* history() const { return history_; }
    /// The rows the History shows.
    const HistoryList& historyRows() const { return *historyRows_; }

    /// What a History row's context menu was asked for over: the row's run and, on a line about
    /// one delivery, that delivery and the one place of it the line names (empty otherwise).
    struct RowHit {
        std::string runId, deliveryId, place;
    };
    /// Puts what it offers for `hit` into `menu` (nothing: it offers nothing there).
    using RowActions = std::function<void(QMenu& menu, const RowHit& hit)>;
    /// Adds `actions` to every History row's context menu, after those added before.
    void addRowActions(RowActions actions);
    /// The context menu of History row `row` asked for at `point` (in the list's viewport), for
    /// the caller to show and delete; nullptr when nothing is offered there.
    QMenu* rowMenu(int row, const QPoint& point);
    /// Where the Copy button of the share link of History row `row` is, in the list's viewport
    /// (the row scrolled into view); empty when the row has none.
    QRect copyButtonRect(int row) const;
    QLineEdit* sentTo() const { return sentTo_; }
    QPushButton* button(const QString& title) const;
    /// The run the header's buttons act on now.
    std::optional<TessalyCore::PrintRun> selectedRun() const;
    /// The remove button of a destination row.
    QPushButton* removeButton(int row) const;

    /// Asks, in a modal message box named "otherDelivery", whether the run replaces the other
    /// runs' deliveries its destinations hold ("Replace"), goes beside them ("Keep Both") or
    /// waits ("Cancel", nullopt), naming the times of both runs and what Replace removes, replaces and
    /// keeps. Replace is not offered where a delivery cannot be proven ours.
    static std::optional<TessalyCore::DeliveryEngine::Clash>
    askAboutOtherDelivery(const TessalyModel::AppModel::DeliveryQuestion& question, QWidget* parent);
    /// Asks, in a modal message box named "twoSongs", whether prints made in a session holding
    /// two songs' tracks are delivered all the same ("Deliver") or not ("Cancel", the default),
    /// saying what their receipts say of the session (`question.twoSongs`). True for Deliver.
    static bool askToDeliverTwoSongs(const TessalyModel::AppModel::DeliveryQuestion& question, QWidget* parent);
    /// Asks, in a modal message box named "forgetRecord", whether Tessaly forgets its `record` of
    /// an interrupted delivery ("Forget") or keeps it ("Cancel", the default), saying that nothing
    /// in its place changes and what Tessaly then no longer finishes or takes back; runs are named
    /// by their time as History names them (`runs`). True for Forget.
    static bool askToForget(const TessalyCore::PlacementRecord& record, const std::vector<TessalyCore::PrintRun>& runs,
                            QWidget* parent);

private:
    void drawDestinations();
    void drawHistory();
    void drawHeader();
    void answerQuestion();

    TessalyModel::AppModel& model_;
    FolderChooser chooser_;
    std::optional<std::string> selectedRun_;
    bool asking_ = false;
    QLabel* destinationsUnreadable_;
    QListWidget* destinations_;
    QPushButton *addFolder_, *addZip_, *addCloud_;
    QLineEdit* sentTo_;
    HistoryList* historyRows_;
    QListView* history_;
    std::vector<RowActions> rowActions_;
    QPushButton *redeliver_, *printAgain_, *deliver_;
};

} // namespace TessalyApp
