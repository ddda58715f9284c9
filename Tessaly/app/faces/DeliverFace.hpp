#pragma once

#include "Tessaly/model/AppModel.hpp"

#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace TessalyApp {

/// The Deliver face: the destinations and the "sent to" note on the left; the run history on
/// the right, each run marked with every delivery (where it went, what was not delivered, its
/// share link, and where a later Replace took its place), with Re-deliver, Print again and
/// Deliver for the selected run (or the last one printed); while a delivery runs, Deliver reads
/// "Delivering…" and, with Re-deliver, waits. The selection belongs to the face and goes with it. Main thread only.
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
    QListWidget* history() const { return history_; }
    QLineEdit* sentTo() const { return sentTo_; }
    QPushButton* button(const QString& title) const;
    /// The run the header's buttons act on now.
    std::optional<TessalyCore::PrintRun> selectedRun() const;
    /// The remove button of a destination row.
    QPushButton* removeButton(int row) const;

    /// Asks, in a modal message box named "otherDelivery", whether the run replaces the other
    /// runs' deliveries its destinations hold ("Replace"), goes beside them ("Keep Both") or
    /// waits ("Cancel", nullopt), naming the times of both runs and what Replace removes and
    /// keeps. Replace is not offered where a delivery cannot be proven ours.
    static std::optional<TessalyCore::DeliveryEngine::Clash>
    askAboutOtherDelivery(const TessalyModel::AppModel::DeliveryQuestion& question, QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void drawDestinations();
    void drawHistory();
    /// Gives every History row the height its lines take at the row's width.
    void fitHistoryRows();
    /// The grey time and folder lines, the green "delivered …" line and the orange warning and
    /// replaced lines turn the selection's text colour on a selected row.
    void colourHistoryLines();
    void drawHeader();
    /// The share link, selectable, with its Copy button.
    QHBoxLayout* shareLinkLine(const std::string& url, QWidget* row);
    void answerQuestion();

    TessalyModel::AppModel& model_;
    FolderChooser chooser_;
    std::optional<std::string> selectedRun_;
    bool asking_ = false;
    QLabel* destinationsUnreadable_;
    QListWidget* destinations_;
    QPushButton *addFolder_, *addZip_, *addCloud_;
    QLineEdit* sentTo_;
    QListWidget* history_;
    QPushButton *redeliver_, *printAgain_, *deliver_;
};

} // namespace TessalyApp
