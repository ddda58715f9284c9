#pragma once

#include "Tessaly/model/AppModel.hpp"

#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace TessalyApp {

class LineList;

/// The Session face: the scanned stems on the left (drop a folder or choose one), the plan
/// with the recipe picker and the build on the right. Main thread only.
class SessionFace : public QWidget {
    Q_OBJECT
public:
    /// Asks for a stems folder, starting in the given one (empty: anywhere); nullopt: cancelled.
    using FolderChooser = std::function<std::optional<QString>(const QString& startIn)>;

    explicit SessionFace(TessalyModel::AppModel& model, FolderChooser chooser = {},
                         QWidget* parent = nullptr);

    QPushButton* buildButton() const { return build_; }
    QPushButton* chooseButton() const { return choose_; }
    QComboBox* recipePicker() const { return recipes_; }
    QWidget* stemsPane() const { return stemsPane_; }
    /// The summary lines over the stem list, then per stem row its name and its format if shown.
    QStringList stemTexts() const;
    /// The plan's summary line ("" without a plan), then the list's rows; section heads as "# …".
    QStringList planTexts() const;
    bool showsStemsPlaceholder() const;
    bool showsPlanPlaceholder() const;

private:
    void draw();
    /// Asks the model's `buildQuestion` in a modal box and answers it.
    void askAboutOtherTracks();

    TessalyModel::AppModel& model_;
    FolderChooser chooser_;
    QWidget* stemsPane_;
    QPushButton* choose_;
    QWidget* stemsPlaceholder_;
    QVBoxLayout* summary_;
    LineList* stems_;
    QComboBox* recipes_;
    QPushButton* build_;
    QWidget* planPlaceholder_;
    QLabel* planSummary_;
    LineList* steps_;
    bool asking_ = false;
};

} // namespace TessalyApp
