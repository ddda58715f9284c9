/*
 * Puts one string full of markup into several places that show outside data in a tooltip, and
 * expects the same characters back. Each case is a function that builds its widget, feeds the
 * string in through the widget or the model and returns the tooltips it finds; the loop at the end
 * gives it a fresh harness and compares each tip. Cases that go through the model assign the
 * changed value and call draw before they read. The delivery case has to send help events, since
 * its tips belong to drawn lines and not to widgets of their own.
 */
#include "Tessaly/app/widgets/PlainToolTip.hpp"

#include "Tessaly/app/faces/DeliverFace.hpp"
#include "Tessaly/app/faces/HistoryDelegate.hpp"
#include "Tessaly/app/faces/HistoryList.hpp"
#include "Tessaly/app/faces/SessionFace.hpp"
#include "Tessaly/app/faces/SpecSheetFace.hpp"
#include "Tessaly/app/faces/SpecSheetTable.hpp"
#include "Tessaly/app/testing/ShellHarness.hpp"
#include "Tessaly/app/widgets/ElidedLabel.hpp"
#include "Tessaly/app/widgets/LineList.hpp"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QToolTip>
#include <QListWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace TessalyApp;
using TessalyTest::shownToolTip;

/// Text from outside that Qt would take for markup: a tag, an image that would be fetched, an
/// entity, white space that markup would fold, and a second line.
const QString outside = "Mix <b>v2</b>  <img src='/tmp/x.png'> &amp; &lt;i&gt;\n\tsecond line";

TEST(PlainToolTip, EveryTooltipThatCarriesDataShowsItCharacterForCharacter) {
    struct Case {
        const char* name;
        /// The tooltips of the widget that shows `text`.
        std::function<QStringList(TessalyTest::ShellHarness&, const QString& text)> tooltips;
    };
    const Case cases[] = {
        {"an elided label's whole text",
         [](auto&, const QString& text) {
             ElidedLabel label;
             label.setFullText(text);
             return QStringList{label.toolTip()};
         }},
        {"a task, plan or log line",
         [](auto&, const QString& text) {
             LineList list;
             // The line starts with other text, so a tooltip set only when the line is added would
             // still say "before" and fail.
             auto* line = list.addLine("before");
             line->setText(text);
             return QStringList{line->toolTip()};
         }},
        {"a Spec Sheet note from the workspace",
         [](auto& harness, const QString& text) {
             SpecSheetFace face(harness.model());
             // This is a copy, as auto drops any reference, so the edits below reach the model
             // only when the sheet is assigned back.
             auto sheet = harness.model().specSheet.get();
             sheet.rows.at(0).notes = text.toStdString();
             sheet.rows.at(0).target = text.toStdString();
             harness.model().specSheet = sheet;
             harness.draw();
             return QStringList{face.rows()->index(0, SpecSheetTable::notes).data(Qt::ToolTipRole).toString(),
                                face.rows()->index(0, SpecSheetTable::target).data(Qt::ToolTipRole).toString()};
         }},
        {"a stem's problem quoting its file name",
         [](auto& harness, const QString& text) {
             SessionFace face(harness.model());
             TessalyCore::StemInventory inventory;
             inventory.folder = "/stems";
             TessalyCore::StemFile stem;
             stem.name = text.toStdString();
             stem.problem = text.toStdString();
             inventory.files = {stem};
             harness.model().inventory = inventory;
             harness.draw();
             // The stem's name and its problem both carry the string, and three tooltips are read
             // for them: the list item's, the problem label's and the elided label's.
             auto* list = face.stemsPane()->findChild<QListWidget*>();
             auto* row = list->itemWidget(list->item(0));
             return QStringList{list->item(0)->toolTip(), row->findChild<QLabel*>("problem")->toolTip(),
                                row->findChild<ElidedLabel*>()->toolTip()};
         }},
        {"where a delivery went",
         [](auto& harness, const QString& text) {
             DeliverFace face(harness.model());
             TessalyCore::PrintRun run;
             run.id = "r1";
             run.directory = text.toStdString();
             harness.model().runs = std::vector<TessalyCore::PrintRun>{run};
             TessalyCore::DeliveryRecord record;
             // The shared id ties the record to the run. The string goes in twice, as the run's
             // folder and as the delivered path, which gives the two lines looked for below.
             record.runId = "r1";
             record.paths = {text.toStdString()};
             harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{record};
             // The view needs a size and has to be shown and drawn before its row rectangles mean
             // anything; the points hovered below are taken from them.
             face.resize(900, 600);
             face.show();
             harness.draw();
             QApplication::processEvents();
             // The folder and the delivered line are drawn: their tooltips come from the list.
             QListView* view = face.history();
             const auto& row = face.historyRows().row(0);
             QStringList tips;
             // Laying the row out again with the view's own rectangle and font tells where each
             // line's text is, so the centre of that text can stand for the mouse position.
             for (const auto& placed :
                  HistoryDelegate::layout(row, view->visualRect(view->model()->index(0, 0)), view->font())) {
                 const auto look = row.lines[placed.line].look;
                 if (look != HistoryRow::Line::Look::folder && look != HistoryRow::Line::Look::delivered) continue;
                 QToolTip::hideText();
                 QHelpEvent event(QEvent::ToolTip, placed.text.center(),
                                  view->viewport()->mapToGlobal(placed.text.center()));
                 QApplication::sendEvent(view->viewport(), &event);
                 tips << QToolTip::text();
             }
             // Both lines have to answer. With any other count the empty list trips the assertion
             // in the loop below, so one good tip cannot hide a missing one.
             return tips.size() == 2 ? tips : QStringList{};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TessalyTest::ShellHarness harness;
        const auto tips = c.tooltips(harness, outside);
        // Without this, an empty list would skip the comparison and the case would pass.
        ASSERT_FALSE(tips.isEmpty());
        for (const auto& tip : tips)
            EXPECT_EQ(shownToolTip(tip).toStdString(), outside.toStdString());
    }
}

} // namespace
