#pragma once

#include "Tessaly/model/AppModel.hpp"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace TessalyApp {

class SpecRowEditor;

/// The Spec Sheet window's content: one table row per Spec Sheet row, its target and verified
/// date red once the row is more than 90 days past its check, with Mark checked and Edit; Add
/// row and Edit open the row editor, whose Save upserts the row by id. Above the table, the
/// question about a workspace copy that lost rows, with its two answers. Main thread only.
class SpecSheetFace : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<Support::TimePoint()>;

    explicit SpecSheetFace(TessalyModel::AppModel& model, Clock now = {}, QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }
    QPushButton* addButton() const { return add_; }
    QLabel* cloudError() const { return cloudError_; }
    /// The question about the workspace's copy, hidden while there is none.
    QWidget* question() const { return question_; }
    QLabel* questionText() const { return questionText_; }
    QPushButton* keepLocalButton() const { return keepLocal_; }
    QPushButton* takeWorkspaceButton() const { return takeWorkspace_; }
    /// The editor open now; null when none is.
    SpecRowEditor* editor() const;
    /// The button titled `title` in table row `row`.
    QPushButton* rowButton(int row, const QString& title) const;

    static const QStringList& columns();

private:
    void draw();
    void edit(const TessalyCore::SpecRow& row);

    TessalyModel::AppModel& model_;
    Clock now_;
    QLabel* title_;
    QLabel* cloudError_;
    QPushButton* add_;
    QWidget* question_;
    QLabel* questionText_;
    QPushButton* keepLocal_;
    QPushButton* takeWorkspace_;
    QTableWidget* table_;
    QPointer<SpecRowEditor> editor_;
};

} // namespace TessalyApp
