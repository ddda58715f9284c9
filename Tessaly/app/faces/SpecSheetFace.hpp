#pragma once

#include "Tessaly/app/faces/SpecSheetDelegate.hpp"
#include "Tessaly/model/AppModel.hpp"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTableView;

namespace TessalyApp {

class SpecRowEditor;
class SpecSheetTable;

/// The Spec Sheet window's content: one table row per Spec Sheet row, its target and verified
/// date red once the row is more than 90 days past its check, with Mark checked and Edit; Add
/// row and Edit open the row editor, whose Save upserts the row by id. Above the table, the
/// question about a workspace copy that lost rows, with its two answers. The table is a view
/// of SpecSheetTable, so a change redraws the rows it touched, however long the sheet. In the
/// table, the arrow keys move between cells; Return or Space presses Mark checked on a verified
/// date and Edit anywhere else in the row. Main thread only.
class SpecSheetFace : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<Support::TimePoint()>;

    explicit SpecSheetFace(TessalyModel::AppModel& model, Clock now = {}, QWidget* parent = nullptr);

    QTableView* table() const { return table_; }
    SpecSheetTable* rows() const { return rows_; }
    QPushButton* addButton() const { return add_; }
    QLabel* cloudError() const { return cloudError_; }
    /// The question about the workspace's copy, hidden while there is none.
    QWidget* question() const { return question_; }
    QLabel* questionText() const { return questionText_; }
    QPushButton* keepLocalButton() const { return keepLocal_; }
    QPushButton* takeWorkspaceButton() const { return takeWorkspace_; }
    /// The editor open now; null when none is.
    SpecRowEditor* editor() const;
    /// Where `button` of table row `row` is drawn, in the table's viewport; the table scrolls
    /// to the row first.
    QRect buttonRect(int row, SpecSheetDelegate::Button button) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void draw();
    void edit(const TessalyCore::SpecRow& row);
    void press(int row, SpecSheetDelegate::Button button);

    TessalyModel::AppModel& model_;
    Clock now_;
    QLabel* title_;
    QLabel* cloudError_;
    QPushButton* add_;
    QWidget* question_;
    QLabel* questionText_;
    QPushButton* keepLocal_;
    QPushButton* takeWorkspace_;
    SpecSheetTable* rows_;
    QTableView* table_;
    QPointer<SpecRowEditor> editor_;
};

} // namespace TessalyApp
