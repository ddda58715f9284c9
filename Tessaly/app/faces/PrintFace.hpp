#pragma once

#include "Tessaly/app/widgets/LineList.hpp"
#include "Tessaly/model/AppModel.hpp"

#include <QWidget>
#include <functional>
#include <map>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace TessalyApp {

class ElidedLabel;

/// The Print face: the print list with a switch per version for this run, each version's
/// sources and Spec Sheet row, the output folder, Run and Cancel; the print's warnings, the
/// receipts of the running print as they come (else the last run's) and the task list on the right. The switches belong to the face and go with
/// it. Main thread only.
class PrintFace : public QWidget {
    Q_OBJECT
public:
    using FolderChooser = std::function<std::optional<QString>()>;
    using Clock = std::function<Support::TimePoint()>;

    explicit PrintFace(TessalyModel::AppModel& model, FolderChooser chooser = {}, Clock now = {},
                       QWidget* parent = nullptr);

    QPushButton* runButton() const { return run_; }
    QPushButton* cancelButton() const { return cancel_; }
    QComboBox* listPicker() const { return lists_; }
    QPushButton* changeButton() const { return change_; }
    ElidedLabel* output() const { return output_; }
    /// The version rows: the switch and the labels of each, top to bottom.
    struct VersionRow {
        QCheckBox* toggle;
        QLabel *name, *tag, *sources, *spec, *bus;
    };
    const std::vector<VersionRow>& versionRows() const { return rows_; }
    /// The receipt rows' texts and retry buttons (null where a row has none), and the widget
    /// holding each row's lines.
    struct ReceiptRow {
        bool passed;
        QString file, summary;
        QPushButton* retry;
        QWidget* row;
    };
    const std::vector<ReceiptRow>& receiptRows() const { return receipts_; }
    /// Under the Receipts title while a print runs that has no receipt yet; hidden otherwise.
    QLabel* receiptNote() const { return receiptNote_; }
    /// One line per warning of the running or last print, over the receipts.
    const std::vector<QLabel*>& warningLines() const { return warnings_; }
    LineList* taskList() const { return tasks_; }
    /// Over the versions while the session holds the tracks of several songs' builds.
    QLabel* mixedSessionLine() const { return mixed_; }
    /// Runs every second while a version's bounce is awaited: renews the waiting line.
    QTimer* bounceTimer() const { return bounceTimer_; }
    /// Renews the waiting line's elapsed time from the clock, as the timer does.
    void showBounceWait();

    /// What Run passes on: the current list's versions that are switched on, in list order.
    std::vector<TessalyCore::PrintVersion> versionsToPrint() const;

    /// Asks about tracks an earlier print left muted (`mutesQuestion`): true to take them back,
    /// false to keep them as they are, nullopt when dismissed.
    static std::optional<bool> askAboutMutes(const TessalyModel::AppModel::MutesQuestion& question, QWidget* parent);

private:
    void answerMutes();
    const TessalyCore::PrintList* currentList() const;
    bool isOn(const TessalyCore::PrintVersion& version) const;
    void drawVersions();
    void drawRight();
    void draw();
    /// The task list's line of the version whose bounce the DAW has not finished; nullopt when
    /// no print runs or the last started version is past its bounce.
    std::optional<std::size_t> awaitedBounce() const;

    TessalyModel::AppModel& model_;
    FolderChooser chooser_;
    Clock now_;
    std::map<std::string, bool> enabled_; ///< by version name, for this face only
    QComboBox* lists_;
    QPushButton* cancel_;
    QPushButton* run_;
    QLabel* mixed_;
    QVBoxLayout* versions_;
    std::vector<VersionRow> rows_;
    ElidedLabel* output_;
    QPushButton* change_;
    QVBoxLayout* warningBox_;
    std::vector<QLabel*> warnings_;
    QScrollArea* receiptArea_;
    QLabel* receiptNote_;
    QVBoxLayout* receiptBox_;
    std::vector<ReceiptRow> receipts_;
    LineList* tasks_;
    QTimer* bounceTimer_;
    bool askingMutes_ = false;
    /// The awaited version's line and when the face first saw it.
    std::optional<std::pair<std::size_t, Support::TimePoint>> bounceSince_;
};

} // namespace TessalyApp
