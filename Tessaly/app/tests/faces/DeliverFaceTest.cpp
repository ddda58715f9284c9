/*
 * Exercises the delivery page as a live widget against a model held by a test harness. A test
 * assigns values to the model, calls draw() so that the face takes them over, and then reads the
 * History rows, the geometry in the list's viewport, the buttons or the text of a message box.
 * Tests that measure pixels or send mouse events also show the face and let pending events run
 * first. An answer to a message box is registered before the step that opens the box. Most tests
 * use invented runs and deliveries; the last one delivers real files from a scratch folder and
 * checks their bytes.
 */
#include "Tessaly/app/faces/DeliverFace.hpp"

#include "Tessaly/app/faces/HistoryDelegate.hpp"
#include "Tessaly/app/faces/HistoryList.hpp"
#include "Tessaly/app/windows/Style.hpp"
#include "Tessaly/app/testing/HistoryLines.hpp"
#include "Tessaly/app/testing/MessageBoxAnswer.hpp"
#include "Tessaly/app/testing/ShellHarness.hpp"
#include "Tessaly/app/widgets/ElidedLabel.hpp"
#include "support/testing/Eventually.hpp"

#include "core/print/SHA256.hpp"
#include "core/testing/TestSupport.hpp"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using TessalyApp::DeliverFace;
using TessalyApp::HistoryDelegate;
using TessalyApp::HistoryRow;
using Look = TessalyApp::HistoryRow::Line::Look;
using TessalyCore::DeliveryDestination;
using TessalyCore::PrintRun;
using TessalyModel::AppModel;

// Builds a run whose passing receipts come first: run("r2", "Singles", 2, 1) holds pass, pass,
// fail and reads "2 passed, 1 failed" in its row. The receipts carry nothing but the verdict, so a
// test sets version, warnings or paths itself. The start time is fixed, and expected texts spell
// it in two ways: "2026-03-01 14:05 UTC" in a History row and "2026-03-01 14.05.09Z" in a
// question.
PrintRun run(std::string id, std::string list, int passed, int failed) {
    PrintRun result;
    result.id = std::move(id);
    result.session = "Nightdrive";
    result.list = std::move(list);
    // Reads the id back from the result, because the parameter has been moved from by now.
    result.directory = "/out/" + result.id;
    result.startedAt = "2026-03-01T14:05:09Z";
    result.proToolsPTSL = "2025.10.0";
    for (int i = 0; i < passed + failed; ++i) {
        TessalyCore::PrintReceipt receipt;
        receipt.verdict.pass = i < passed;
        result.receipts.push_back(receipt);
    }
    return result;
}

// Builds a record with one destination label and a fixed time, which the row shows after the
// destinations as "2026-03-01 14.10.02Z". The paths are taken as given, so a caller that wants the
// delivery document counted among the items lists it too.
TessalyCore::DeliveryRecord delivery(std::string id, std::string runId, std::string destination,
                                     std::vector<std::string> paths) {
    TessalyCore::DeliveryRecord record;
    record.id = std::move(id);
    record.runId = std::move(runId);
    record.deliveredAt = "2026-03-01T14:10:02Z";
    record.destinations = {std::move(destination)};
    record.paths = std::move(paths);
    return record;
}


/// The texts of History row `row`'s lines, top to bottom.
QStringList rowTexts(const DeliverFace& face, int row) {
    // Read from the list model and not from the screen, so the face need not be shown and no text
    // is cut by a narrow row.
    QStringList texts;
    for (const auto& line : face.historyRows().row(row).lines)
        texts << QString::fromStdString(line.text);
    return texts;
}

/// The looks of History row `row`'s lines, top to bottom.
std::vector<Look> rowLooks(const DeliverFace& face, int row) {
    std::vector<Look> looks;
    for (const auto& line : face.historyRows().row(row).lines)
        looks.push_back(line.look);
    return looks;
}

using TessalyTest::lineRect;

/// The first line of History row `row` drawn as `look`; its index, or -1.
int lineOf(const DeliverFace& face, int row, Look look) {
    // The looks are taken top to bottom, so with several lines of one look the topmost wins. A
    // result of -1 lets a test state that no line has that look; check for it before turning the
    // index into the unsigned number lineRect takes.
    const auto looks = rowLooks(face, row);
    const auto found = std::find(looks.begin(), looks.end(), look);
    return found == looks.end() ? -1 : static_cast<int>(found - looks.begin());
}

/// The tooltip the list shows over `point` of its viewport; empty for none.
QString toolTipAt(const DeliverFace& face, const QPoint& point) {
    // Tooltips share one label across the application, so one left by an earlier call is dismissed
    // before the list is asked again.
    QToolTip::hideText();
    QWidget* viewport = face.history()->viewport();
    // The event goes to the viewport, which is where an item view receives mouse and help events,
    // and carries the point in both viewport and screen coordinates. sendEvent returns after the
    // event has been handled, so the tooltip can be read in the next statement without waiting.
    QHelpEvent event(QEvent::ToolTip, point, viewport->mapToGlobal(point));
    QApplication::sendEvent(viewport, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Selects through the selection model, so it works on a face that was not shown and needs no mouse
// position. ClearAndSelect drops the former selection, which leaves exactly this row selected.
void select(const DeliverFace& face, int row) {
    face.history()->selectionModel()->select(face.history()->model()->index(row, 0),
                                             QItemSelectionModel::ClearAndSelect);
}

// The order of the members matters. The harness is built first because the face takes its model,
// and the answer and the list of questions exist before the face whose callback uses them.
// Destruction runs the other way, so the face is gone before the model it draws from.
struct DeliverFaceView : ::testing::Test {
    TessalyTest::ShellHarness harness;
    // What the folder question answers; no value stands for a question that was cancelled. A test
    // may change it between clicks, since the callback reads it at the time it is asked.
    std::optional<QString> chosen = "/deliveries";
    QStringList asked; ///< each question's title and starting folder
    std::unique_ptr<DeliverFace> face =
        std::make_unique<DeliverFace>(harness.model(), [this](const QString& title, const QString& startIn) {
            asked << title + " @ " + startIn;
            return chosen;
        });
};

// The buttons are tested with isHidden and not with isVisible: the face is not shown here, so
// isVisible would be false for a button that was never hidden and the test would pass for the
// wrong reason.
TEST_F(DeliverFaceView, WithoutRunsOnlyTheHeadingShows) {
    EXPECT_EQ(face->historyRows().rowCount(), 0);
    for (const char* title : {"Re-deliver", "Print again", "Deliver"})
        EXPECT_TRUE(face->button(title)->isHidden()) << title;
}

// Follows the order in which the face picks its run: the selected row, else the run printed in
// this launch, else the first row of History. The steps give r2 with nothing selected, r3 once it
// is the current run, r1 when its row is selected, and r3 again when r1 leaves the list.
TEST_F(DeliverFaceView, HistoryRowsAndTheRunTheButtonsActOn) {
    // The newest run stands first, and row numbers follow this order: row 0 is r2 and row 1 is r1.
    // The second run has no receipts, which must read as two zeros and not as a missing line.
    harness.model().runs = std::vector<PrintRun>{run("r2", "Singles", 2, 1), run("r1", "Full", 0, 0)};
    harness.draw();
    ASSERT_EQ(face->historyRows().rowCount(), 2);
    EXPECT_EQ(
        rowTexts(*face, 0),
        (QStringList{"Nightdrive · Singles", "2026-03-01 14:05 UTC · 2 passed, 1 failed · PTSL 2025.10.0", "/out/r2"}));
    EXPECT_EQ(rowTexts(*face, 1)[1], "2026-03-01 14:05 UTC · 0 passed, 0 failed · PTSL 2025.10.0");
    // As after a start: nothing selected and nothing printed in this launch. The newest run is
    // offered at once, without a click in History first.
    ASSERT_TRUE(face->selectedRun());
    EXPECT_EQ(face->selectedRun()->id, "r2");
    for (const char* title : {"Re-deliver", "Print again", "Deliver"})
        EXPECT_FALSE(face->button(title)->isHidden()) << title;
    EXPECT_TRUE(face->button("Deliver")->isEnabled());

    harness.model().currentRun = run("r3", "Full", 1, 0);
    harness.draw();
    EXPECT_EQ(face->selectedRun()->id, "r3") << "the run printed in this launch";
    EXPECT_FALSE(face->button("Deliver")->isHidden());

    select(*face, 1);
    EXPECT_EQ(face->selectedRun()->id, "r1");
    harness.model().runs = std::vector<PrintRun>{run("r2", "Singles", 2, 1)}; // the selected run went away
    harness.draw();
    EXPECT_EQ(face->selectedRun()->id, "r3");

    // Row 0 is r2, so its list name, "Singles", must reach the model, while the current run r3 was
    // printed from "Full". That shows the button acts on the selection and not on the current run.
    select(*face, 0);
    face->button("Print again")->click();
    EXPECT_EQ(harness.model().selectedList.get(), "Singles");
    EXPECT_EQ(harness.model().face.get(), AppModel::Face::print);
}

// A row starts with three lines: title, details and folder. A warning kept by a receipt adds one,
// so the first run has four texts with the warning at index 3, and the second run, which has no
// such receipt, stays at three.
TEST_F(DeliverFaceView, AHistoryRowShowsThePrintsWhoseBytesAreAnothersAsItsReceiptsKeepThem) {
    PrintRun stems = run("r1", "Full", 2, 0);
    stems.receipts[0].version = "Stems";
    stems.receipts[1].version = "Stems";
    stems.receipts[1].identicalPrint = "b.wav has the same SHA-256 as a.wav of the same version, though their sources "
                                       "differ: the buses printed the same mix";
    harness.model().runs = std::vector<PrintRun>{stems, run("r2", "Full", 1, 0)};
    harness.draw();
    ASSERT_EQ(face->historyRows().rowCount(), 2);
    const QStringList texts = rowTexts(*face, 0);
    ASSERT_EQ(texts.size(), 4);
    // The prefix is the warning sign followed by the variation selector that asks for its plain
    // text form. Without the selector a system may draw a colour emoji, which does not take the
    // line's text colour.
    EXPECT_EQ(texts[3], QString::fromStdString("\u26A0\uFE0E Stems: " + *stems.receipts[1].identicalPrint));
    EXPECT_EQ(rowLooks(*face, 0).back(), Look::warning);
    EXPECT_EQ(rowTexts(*face, 1).size(), 3) << "a run without one shows none";
}

// Both receipts carry the same session note, yet the row must show it once: three fixed lines, one
// warning about identical bytes and one about the session make five. The warning of the single
// print comes before the one that concerns the whole run.
TEST_F(DeliverFaceView, AHistoryRowSaysOnceThatItsSessionHeldTwoSongsAsItsReceiptsKeepIt) {
    PrintRun both = run("r1", "Full", 2, 0);
    const std::string mixed = "the session holds the tracks of builds from /Stems/Song 1 and /Stems/Song 2: every "
                              "print sums them; remove the tracks of the song that does not belong in Pro Tools, or "
                              "build each song into a session of its own";
    for (auto& receipt : both.receipts)
        receipt.mixedSession = mixed;
    both.receipts[1].identicalPrint = "b.wav has the same SHA-256 as a.wav";
    harness.model().runs = std::vector<PrintRun>{both, run("r2", "Full", 1, 0)};
    harness.draw();
    const QStringList texts = rowTexts(*face, 0);
    ASSERT_EQ(texts.size(), 5);
    // The version is read from the receipt and not written out, because run() leaves it at its
    // default and the expected text should hold whatever that is.
    EXPECT_EQ(texts[3], QString::fromStdString("\u26A0\uFE0E " + both.receipts[1].version + ": b.wav has the same "
                                                                                             "SHA-256 as a.wav"));
    EXPECT_EQ(texts[4], QString::fromStdString("\u26A0\uFE0E " + mixed));
    EXPECT_EQ(rowTexts(*face, 1).size(), 3) << "a run of one song shows none";
}

// The same row is measured twice, at a window width of 1400 and of 480. The width the text needs
// stays the same, so it must fit in the first case and exceed the line in the second, while the
// tooltip gives the whole folder both times.
TEST_F(DeliverFaceView, TheRunsFolderIsCutOnlyWhenTheRowIsTooNarrowForItAndWholeInItsTooltip) {
    PrintRun long_ = run("r1", "Full", 1, 0);
    long_.directory =
        "/home/maren/Music/Tessaly/prints/Nightdrive Deluxe Edition (Remastered for Vinyl)/2026-03-01 14.05.09Z";
    harness.model().runs = std::vector<PrintRun>{long_};
    face->resize(1400, 600);
    face->show();
    harness.draw();
    // Resizing and showing queue events that lay out the list. Its rectangles are read after those
    // have run; read earlier, they could still belong to the former width.
    QApplication::processEvents();
    const QString whole = QString::fromStdString(long_.directory);
    const int folder = lineOf(*face, 0, Look::folder);
    ASSERT_EQ(folder, 2);
    QFont font = face->history()->font();
    // The folder's width is measured in a font at three quarters of the application's default
    // point size. The comparisons below mean something only while this matches the size the folder
    // line is drawn in, so change the two together.
    font.setPointSizeF(QFont().pointSizeF() * 0.75);
    const int needed = QFontMetrics(font).horizontalAdvance(whole);
    EXPECT_LE(needed, lineRect(*face, 0, 2).width()) << "a wide row shows the whole folder";
    EXPECT_EQ(TessalyTest::shownToolTip(toolTipAt(*face, lineRect(*face, 0, 2).center())), whole);

    face->resize(480, 600);
    harness.draw();
    QApplication::processEvents();
    const QRect cut = lineRect(*face, 0, 2);
    EXPECT_GT(needed, cut.width()) << "cut at the row's width";
    EXPECT_LE(cut.right(), face->history()->viewport()->width());
    EXPECT_EQ(TessalyTest::shownToolTip(toolTipAt(*face, cut.center())), whole);
    // A scroll range of zero means that no row is wider than the viewport, so the long folder was
    // shortened and did not widen the list.
    EXPECT_EQ(face->history()->horizontalScrollBar()->maximum(), 0) << "never sideways";
}

// The number of prints is not the number of files. An archive is one path however many prints it
// holds, so the older delivery of r2, with a single path, still reads as 2 prints, the number of
// that run's passing receipts. A record with no paths reads as 0 prints although r1 has one that
// passed.
TEST_F(DeliverFaceView, ADeliveredRunIsMarkedWithWhereEachOfItsDeliveriesWent) {
    harness.model().runs = std::vector<PrintRun>{run("r2", "Singles", 2, 1), run("r1", "Full", 1, 0)};
    harness.draw();
    EXPECT_EQ(rowTexts(*face, 0).size(), 3) << "not delivered yet";

    // Leaves the delivery time empty, unlike delivery() above, so these lines end after the
    // destinations with no time. The paths are copies of one name because their number is what
    // matters here.
    const auto record = [](std::string runId, std::vector<std::string> labels, std::size_t items) {
        TessalyCore::DeliveryRecord result;
        result.runId = std::move(runId);
        result.destinations = std::move(labels);
        result.paths.resize(items, "/x");
        return result;
    };
    harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{
        record("r2", {"Folder · ~/Music/Tessaly", "Zip · /zips"}, 4), record("r2", {"Zip · /old"}, 1)};
    harness.draw();
    const auto delivered = rowTexts(*face, 0);
    ASSERT_EQ(delivered.size(), 5);
    // Four files (two prints and a delivery document in the folder, one archive) are two prints
    // sent to two places; the earlier delivery follows.
    EXPECT_EQ(delivered[3], "delivered 2 prints to 2 destinations: Folder · ~/Music/Tessaly, Zip · /zips");
    EXPECT_EQ(delivered[4], "delivered 2 prints to 1 destination: Zip · /old");
    EXPECT_EQ(rowTexts(*face, 1).size(), 3) << "the other run was not delivered";

    // Assigning the list replaces it whole, so r2 loses its two delivery lines in the same redraw
    // in which r1 gains one.
    harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{record("r1", {}, 0)};
    harness.draw();
    EXPECT_EQ(rowTexts(*face, 0).size(), 3);
    EXPECT_EQ(rowTexts(*face, 1).value(3), "delivered 0 prints to 0 destinations");

    harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{record("r1", {"Zip · /zips"}, 1)};
    harness.draw();
    EXPECT_EQ(rowTexts(*face, 1).value(3), "delivered 1 print to 1 destination: Zip · /zips");
}

// Two deliveries went to the same folder, and the later one replaced the earlier. The rest of the
// test keeps these records and changes what is known about the later delivery's place, and the
// row's wording and look must follow each time.
TEST_F(DeliverFaceView, ADeliveryIsMarkedWithItsTimeWhatFailedAndWhereALaterReplaceTookItsPlace) {
    harness.model().runs = std::vector<PrintRun>{run("r2", "Singles", 1, 0), run("r1", "Full", 2, 0)};
    TessalyCore::DeliveryRecord first, second;
    first.id = "D1";
    first.runId = "r1";
    first.deliveredAt = "2026-03-01T14:10:02Z";
    first.destinations = {"Folder · /client"};
    // One print and the delivery document, while the run has two passing receipts; the expected
    // line says 2 prints, so the count follows the receipts and not this list.
    first.paths = {"/client/Nightdrive/a.wav", "/client/Nightdrive/delivery.kelo"};
    first.failed = std::vector<std::string>{"Zip · /zips", "Halvorne share link"};
    second.id = "D2";
    second.runId = "r2";
    second.deliveredAt = "2026-03-01T14:10:41Z";
    second.destinations = {"Folder · /client"};
    second.paths = {"/client/Nightdrive/b.wav", "/client/Nightdrive/delivery.kelo"};
    // The replacement is kept on the later delivery, D2 of r2, but shown in the row of r1, whose
    // files it displaced. Drawing r1's row therefore needs the records of other runs as well, and
    // the time in "by the delivery of" is that of D2.
    second.replaced = std::vector<TessalyCore::DeliveryRecord::Replaced>{{"r1", "/client/Nightdrive"}};
    // The later delivery stands first, the same order as the runs.
    harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{second, first};
    harness.draw();

    // Skips the title, details and folder lines, so what is compared begins with the first
    // delivery line.
    EXPECT_EQ(rowTexts(*face, 0).mid(3),
              (QStringList{"delivered 1 print to 1 destination: Folder · /client · 2026-03-01 14.10.41Z"}));
    EXPECT_EQ(rowTexts(*face, 1).mid(3),
              (QStringList{"delivered 2 prints to 1 destination: Folder · /client · 2026-03-01 14.10.02Z; not "
                           "delivered to Zip · /zips, Halvorne share link",
                           "replaced in /client/Nightdrive by the delivery of 2026-03-01 14.10.41Z"}));
    EXPECT_EQ(rowLooks(*face, 1).back(), Look::replaced);
    EXPECT_EQ(face->historyRows().row(1).lines.back().place, "/client/Nightdrive");
    EXPECT_EQ(rowLooks(*face, 0).back(), Look::delivered);

    // What the delivery finished first stays with it; a place the start found without it is said,
    // and the delivery is no longer green.
    second.notes = "finished the delivery of run 6F1C2A9E into '/client/Nightdrive', which was interrupted";
    harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{second, first};
    // Tied to its delivery by the id D2 and to a folder by the place. The two flags left out here
    // are false, which gives the wording "not in ... at start"; the steps below set first one and
    // then the other and expect a different sentence for the same row.
    harness.model().absentDeliveries = std::vector<AppModel::Absent>{{"D2", "/client/Nightdrive"}};
    harness.draw();
    EXPECT_EQ(rowTexts(*face, 0).mid(3),
              (QStringList{"delivered 1 print to 1 destination: Folder · /client · 2026-03-01 14.10.41Z",
                           "not in /client/Nightdrive at start: a delivery there was interrupted",
                           "finished the delivery of run 6F1C2A9E into '/client/Nightdrive', which was interrupted"}));
    const auto looks = rowLooks(*face, 0);
    // The delivery line at index 3 keeps its text but takes the absent look, as does the line that
    // explains it. The row would otherwise claim in green what the line below it denies.
    EXPECT_EQ(std::vector<Look>(looks.begin() + 3, looks.end()), (std::vector<Look>{Look::absent, Look::absent, Look::notes}));
    // The line carries the place and the delivery id as data beside its text. A menu opened on the
    // line is told them, so they must not have to be read back out of the sentence.
    EXPECT_EQ(face->historyRows().row(0).lines[4].place, "/client/Nightdrive");
    EXPECT_EQ(face->historyRows().row(0).lines[4].deliveryId, "D2");

    // A place whose record the start still keeps (it could not be reached, or carried out) is not
    // said to lack the delivery: what it holds is not known.
    harness.model().absentDeliveries = std::vector<AppModel::Absent>{{"D2", "/client/Nightdrive", true}};
    harness.draw();
    EXPECT_EQ(rowTexts(*face, 0).mid(3, 2),
              (QStringList{"delivered 1 print to 1 destination: Folder · /client · 2026-03-01 14.10.41Z",
                           "a delivery into /client/Nightdrive was interrupted and is neither finished nor taken "
                           "back yet: Tessaly keeps its record"}));
    EXPECT_EQ(rowLooks(*face, 0)[3], Look::absent);
    EXPECT_EQ(face->historyRows().row(0).lines[4].place, "/client/Nightdrive");

    // Nor is a place that did not answer the start's look: it is said to be not known.
    harness.model().absentDeliveries = std::vector<AppModel::Absent>{{"D2", "/client/Nightdrive", false, true}};
    harness.draw();
    EXPECT_EQ(rowTexts(*face, 0).mid(3, 2),
              (QStringList{"delivered 1 print to 1 destination: Folder · /client · 2026-03-01 14.10.41Z",
                           "not known whether /client/Nightdrive holds it: a delivery there was interrupted, and at "
                           "start it could not be reached"}));
    EXPECT_EQ(rowLooks(*face, 0)[3], Look::absent);
    EXPECT_EQ(face->historyRows().row(0).lines[4].place, "/client/Nightdrive");
}

// Guards the link between the height a row is given and the height its wrapped text takes up. Both
// depend on the list's width, so the check runs narrow, wide and narrow again; a height kept from
// the former width would show up as cut text, an overlap or a gap.
TEST_F(DeliverFaceView, AHistoryRowIsAsTallAsItsWrappedLinesAtTheListsWidthAndStaysClearOfTheNext) {
    PrintRun warned = run("r2", "Instrumental", 2, 0);
    warned.receipts[1].version = "Instrumental";
    warned.receipts[1].identicalPrint = "Nightdrive - Instrumental.wav has the same SHA-256 as Nightdrive - "
                                        "Master.wav of Master, though their "
                                        "mutes differ: the mutes silenced nothing";
    const auto record = delivery("D1", "r2",
                                 "Folder · /home/maren/Music/Tessaly/deliveries/Mira Vale/Nightdrive/2026-03-01",
                                 {"/client/a.wav", "/client/delivery.kelo"});
    harness.model().runs = std::vector<PrintRun>{warned, run("r1", "Full", 1, 0)};
    harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{record};
    QListView* list = face->history();
    // Lays out each row's lines again in the rectangle the view gave it and compares the two. An
    // ASSERT in here ends this call and not the whole test, because it returns from the lambda.
    const auto check = [&] {
        QApplication::processEvents();
        const int inside = list->viewport()->width();
        for (int index = 0; index < face->historyRows().rowCount(); ++index) {
            SCOPED_TRACE(index);
            const QRect rect = list->visualRect(list->model()->index(index, 0));
            EXPECT_GE(rect.width(), inside - 1) << "as wide as the list";
            const auto placed = HistoryDelegate::layout(face->historyRows().row(index), rect, list->font());
            ASSERT_FALSE(placed.empty());
            // Shorter cuts its wrapped lines or runs into the next row; much taller leaves a gap.
            EXPECT_LE(placed.back().text.bottom(), rect.bottom());
            // At most 8 pixels may remain below the last line. With a row that ends at 120, the
            // text may end anywhere from 112 to 120.
            EXPECT_LE(rect.bottom() - placed.back().text.bottom(), 8);
            for (const auto& line : placed)
                EXPECT_LE(line.text.right(), inside) << "line " << line.line;
            // The last row has no neighbour below it to run into.
            if (index + 1 < face->historyRows().rowCount()) {
                EXPECT_LE(rect.bottom(), list->visualRect(list->model()->index(index + 1, 0)).top());
            }
        }
    };
    // Narrow, the warning and the delivered line wrap onto several lines each.
    face->resize(480, 700);
    face->show();
    harness.draw();
    check();
    const int warning = lineOf(*face, 0, Look::warning);
    ASSERT_GE(warning, 0);
    const QRect narrow = lineRect(*face, 0, static_cast<std::size_t>(warning));
    // Makes sure that the narrow window really forces a wrap, since the comparisons further down
    // would prove little on a single line. The factor allows for text smaller than the list's
    // font: with a font 20 pixels high, the warning must be taller than 34.
    EXPECT_GT(narrow.height(), 2 * QFontMetrics(list->font()).height() * 0.85) << "no wrap to try";
    // The rows follow the list's width when the window grows and shrinks again.
    face->resize(1400, 700);
    check();
    EXPECT_LT(lineRect(*face, 0, static_cast<std::size_t>(warning)).height(), narrow.height());
    face->resize(480, 700);
    check();
    // Back at the first width, the height must be the first height again, so nothing from the wide
    // layout may linger.
    EXPECT_EQ(lineRect(*face, 0, static_cast<std::size_t>(warning)).height(), narrow.height());
}

// Checked in two ways: the name of the colour for each look in the table, and then real pixels for
// the delivered line. The first covers many looks cheaply, and the second shows that the painting
// uses the answer and is repeated when the selection changes.
TEST_F(DeliverFaceView, TheColouredHistoryLinesTakeTheSelectionsTextColourWhileTheirRowIsSelected) {
    struct Case {
        Look look;
        const char* own;
    };
    const Case cases[] = {{Look::details, "palette(dark)"}, {Look::folder, "palette(mid)"},
                          {Look::delivered, "#188038"},     {Look::warning, "#e8710a"},
                          {Look::replaced, "#e8710a"},      {Look::absent, "#e8710a"},
                          {Look::notes, "palette(dark)"},   {Look::shareLinkUnavailable, "palette(dark)"}};
    for (const Case& c : cases) {
        // Compares the characters, as both sides are C strings; a plain equality check would
        // compare their addresses.
        EXPECT_STREQ(HistoryDelegate::colourName(c.look, false), c.own);
        EXPECT_STREQ(HistoryDelegate::colourName(c.look, true), "palette(highlighted-text)");
    }

    // Drawn so: the green of a delivered line is on screen until its row is selected.
    PrintRun delivered = run("r2", "Singles", 2, 0);
    harness.model().runs = std::vector<PrintRun>{delivered, run("r1", "Full", 1, 0)};
    harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{
        delivery("D1", "r2", "Folder · /client", {"/client/Nightdrive/a.wav", "/client/Nightdrive/delivery.kelo"})};
    face->resize(900, 600);
    face->show();
    harness.draw();
    QApplication::processEvents();
    const QRect line = lineRect(*face, 0, static_cast<std::size_t>(lineOf(*face, 0, Look::delivered)));
    // Counts the pixels of the line that have exactly the given colour. Smoothed glyph edges are
    // blends and do not count, so the checks ask for some or none and never for a certain number.
    const auto pixelsOf = [&](const QColor& colour) {
        const QImage shot = face->history()->viewport()->grab(line).toImage();
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                count += shot.pixelColor(x, y).rgb() == colour.rgb();
        return count;
    };
    // Selecting the other row leaves row 0 unselected, so its delivered line has its own green.
    // This check comes first because a later count of zero proves something only if green was
    // found before.
    select(*face, 1);
    EXPECT_GT(pixelsOf(QColor(TessalyApp::Style::green)), 0);
    select(*face, 0);
    EXPECT_EQ(pixelsOf(QColor(TessalyApp::Style::green)), 0);
    harness.draw(); // drawn again while selected
    EXPECT_EQ(pixelsOf(QColor(TessalyApp::Style::green)), 0);
    select(*face, 1);
    EXPECT_GT(pixelsOf(QColor(TessalyApp::Style::green)), 0);
}

// Follows one link through the ways to get hold of it: the tooltip, the Copy button, the menu, and
// a label in which it can be selected. At the end the connection goes away, and the link must
// disappear from the row with it.
TEST_F(DeliverFaceView, TheShareLinkOfTheLastDeliveryCanBeCopied) {
    // Needed for the link to be offered at all: the last part of the test sets this to false and
    // the same record then shows a notice in place of the link.
    harness.model().isCloudConnected = true;
    harness.model().runs = std::vector<PrintRun>{run("r1", "Full", 1, 0)};
    TessalyCore::DeliveryRecord record;
    record.runId = "r1";
    record.destinations = {"Folder · ~/Music/Tessaly", "Halvorne share link"};
    // Holds markup on purpose. If some step took the link for rich text, the tags would vanish
    // from what is shown or copied and the comparisons would fail.
    const std::string link = "http://127.0.0.1:9/docs/m/<b>night-drive</b>";
    // The link is listed as a path like the file, so the record has two items, yet the row must
    // say 1 print to 2 destinations.
    record.paths = {"/out/Night Drive/Night Drive - Master.wav", link};
    record.shareURL = link;
    harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{record};
    face->resize(900, 600);
    face->show();
    harness.draw();
    QApplication::processEvents();

    EXPECT_EQ(rowTexts(*face, 0).value(3),
              "delivered 1 print to 2 destinations: Folder · ~/Music/Tessaly, Halvorne share link");
    // The lines are numbered from the top: title, details, folder, the delivery at 3 and its link
    // at 4. The tooltip of the delivery line lists the paths one under another.
    const QRect delivered = lineRect(*face, 0, 3);
    EXPECT_EQ(TessalyTest::shownToolTip(toolTipAt(*face, delivered.center())),
              QString::fromStdString("/out/Night Drive/Night Drive - Master.wav\n" + link));
    EXPECT_EQ(rowTexts(*face, 0).value(4).toStdString(), link);
    EXPECT_EQ(rowLooks(*face, 0).at(4), Look::shareLink);

    // Its Copy button, pressed and released on it, copies the link as it is.
    QGuiApplication::clipboard()->clear();
    // The button is painted and not a widget, so its rectangle comes from the face, in viewport
    // coordinates. An empty rectangle means that the row has no button, which is how its absence
    // is checked after signing out.
    const QRect copy = face->copyButtonRect(0);
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_LE(copy.right(), face->history()->viewport()->width());
    EXPECT_EQ(toolTipAt(*face, copy.center()), "Copy the share link");
    QTest::mouseClick(face->history()->viewport(), Qt::LeftButton, {}, copy.center());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), link);
    // And from the link's own menu.
    QGuiApplication::clipboard()->clear();
    // The caller owns the menu that comes back. It is not opened here: triggering its action runs
    // the same handler without a menu waiting for input.
    std::unique_ptr<QMenu> menu(face->rowMenu(0, lineRect(*face, 0, 4).center()));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), "Copy Link");
    menu->actions().front()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), link);
    // And selected by the mouse: clicked, the link is a plain-text label over its line that
    // opens nothing.
    EXPECT_FALSE(face->history()->viewport()->findChild<QLabel*>("shareLink"));
    const QRect linkLine = lineRect(*face, 0, 4);
    QTest::mouseClick(face->history()->viewport(), Qt::LeftButton, {}, linkLine.topLeft() + QPoint(4, 4));
    QApplication::processEvents();
    auto* shown = face->history()->viewport()->findChild<QLabel*>("shareLink");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(linkLine.intersects(shown->geometry()));
    EXPECT_EQ(shown->text().toStdString(), link);
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    EXPECT_TRUE(shown->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_FALSE(shown->openExternalLinks());
    EXPECT_EQ(rowTexts(*face, 0).value(4).toStdString(), link);

    // Signed out (after a restart the in-memory workspace is gone): the link is not offered.
    harness.model().isCloudConnected = false;
    harness.draw();
    EXPECT_EQ(rowLooks(*face, 0).at(4), Look::shareLinkUnavailable);
    EXPECT_EQ(rowTexts(*face, 0).value(4), AppModel::shareLinkWithoutWorkspace);
    EXPECT_TRUE(face->copyButtonRect(0).isEmpty());
    EXPECT_EQ(lineOf(*face, 0, Look::shareLink), -1);
}

// Walks through the list of destinations from empty to filled and back. With none listed, Deliver
// is off while Re-deliver stays on, so the two buttons do not depend on the same condition.
TEST_F(DeliverFaceView, DeliverNeedsADestinationAndRemovingGoesById) {
    harness.model().currentRun = run("r1", "Full", 1, 0);
    harness.model().destinations = std::vector<DeliveryDestination>{};
    harness.draw();
    EXPECT_FALSE(face->button("Deliver")->isEnabled());
    EXPECT_TRUE(face->button("Re-deliver")->isEnabled());

    face->button("Add folder…")->click();
    face->button("Add folder…")->click(); // the same folder and pattern twice: one id
    face->button("Add zip…")->click();
    // The next question answers as if cancelled. It still counts as asked, so four questions are
    // expected but only three destinations.
    chosen = std::nullopt;
    face->button("Add zip…")->click(); // cancelled: nothing
    harness.draw();
    // Every question starts in the model's default delivery folder, including those asked after
    // "/deliveries" had been chosen.
    const QString root = QString::fromStdString(harness.model().defaultDeliveryRoot());
    EXPECT_EQ(asked, (QStringList{"Choose a delivery folder @ " + root, "Choose a delivery folder @ " + root,
                                  "Choose the folder the zip archive goes in @ " + root,
                                  "Choose the folder the zip archive goes in @ " + root}));
    // The face adds this name pattern itself, as the chooser returns nothing but the folder. Two
    // destinations with the same folder and pattern are equal and share one id.
    const auto folder = DeliveryDestination::folder("/deliveries", "{client}/{artist}/{title}/{date}");
    EXPECT_EQ(harness.model().destinations.get(),
              (std::vector<DeliveryDestination>{folder, folder, DeliveryDestination::zip("/deliveries")}));
    EXPECT_TRUE(face->button("Deliver")->isEnabled());
    ASSERT_EQ(face->destinations()->count(), 3);

    // Removes row 1, the second of two equal folders. Removal goes by id and not by row, so both
    // go: folder, folder, zip becomes zip alone.
    face->removeButton(1)->click();
    harness.draw();
    EXPECT_EQ(harness.model().destinations.get(),
              std::vector<DeliveryDestination>{DeliveryDestination::zip("/deliveries")});
    EXPECT_FALSE(face->button("Add Halvorne link")->isEnabled()) << "no workspace connection";
}

// Covers the four combinations of two flags. Whether the buttons work depends on the delivery
// alone, while the recovery decides the wording: a delivery during the recovery reads as waiting,
// and without a delivery the button stays usable in either state.
TEST_F(DeliverFaceView, WhileADeliveryRunsDeliverSaysSoAndNeitherButtonDeliversAgain) {
    harness.model().currentRun = run("r1", "Full", 1, 0);
    harness.draw();
    QPushButton* deliver = face->button("Deliver");
    QPushButton* redeliver = face->button("Re-deliver");
    // The pointers are checked once and then used for all cases, so the buttons have to survive
    // the redraws and change in place.
    ASSERT_TRUE(deliver && redeliver);
    struct Case {
        const char* name;
        bool delivering;
        bool recovered; ///< the start's recovery of the deliveries has ended
        QString text;
        bool enabled;
    };
    const Case cases[] = {
        {"a delivery runs", true, true, "Delivering\u2026", false},
        {"it ended", false, true, "Deliver", true},
        {"one waits for the start's recovery", true, false, "Waiting for recovery\u2026", false},
        {"none asked for during the recovery", false, false, "Deliver", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.model().isDelivering = c.delivering;
        harness.model().areDeliveriesRecovered = c.recovered;
        harness.draw();
        EXPECT_EQ(deliver->text(), c.text);
        // The tooltip follows the recovery and not the button's state: in the last case it is set
        // although the button can be pressed, since a click would have to wait.
        EXPECT_EQ(deliver->toolTip().isEmpty(), c.recovered) << "the tooltip says why it would wait";
        EXPECT_EQ(deliver->isEnabled(), c.enabled);
        EXPECT_EQ(redeliver->isEnabled(), c.enabled);
        EXPECT_FALSE(deliver->isHidden());
    }
}

// While the start's recovery has not yet carried out what the engineer's record holds as
// interrupted at a place (its share may not answer), the delivery History records there is not
// shown green: the place may be half-way.
TEST_F(DeliverFaceView, ADeliveryAtAPlaceBeingRecoveredIsNotShownAsThere) {
    harness.model().runs = std::vector<PrintRun>{run("r1", "Full", 1, 0)};
    harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{
        delivery("D1", "r1", "Folder · /share", {"/share/Nightdrive/a.wav", "/share/Nightdrive/delivery.kelo"})};
    // Names the same delivery and the same folder as the record above, which is what ties the
    // recovery to that line of the row.
    harness.model().recoveringDeliveries = std::vector<AppModel::Absent>{{"D1", "/share/Nightdrive"}};
    harness.draw();

    EXPECT_EQ(rowTexts(*face, 0).mid(3),
              (QStringList{"delivered 1 print to 1 destination: Folder · /share · 2026-03-01 14.10.02Z",
                           "a delivery into /share/Nightdrive was interrupted: Tessaly is finishing it or taking "
                           "it back"}));
    // No line may be green, and the delivery line at index 3 takes the absent look while its text
    // stays as it was.
    EXPECT_EQ(lineOf(*face, 0, Look::delivered), -1);
    EXPECT_EQ(rowLooks(*face, 0).back(), Look::absent);
    EXPECT_EQ(rowLooks(*face, 0)[3], Look::absent);

    // Emptying the list is all it takes to end the recovery for the face. The row goes back to
    // four lines, and the delivery at index 3 is green again.
    harness.model().recoveringDeliveries = std::vector<AppModel::Absent>{};
    harness.draw();
    EXPECT_EQ(lineOf(*face, 0, Look::delivered), 3) << "green again once the recovery has ended";
    EXPECT_EQ(rowTexts(*face, 0).size(), 4);
}

// The History is a view of a list model: a change to the model is a change to the rows it
// touched, announced as such, never a list built again, and the selection stays on its run.
TEST_F(DeliverFaceView, AHistoryOfAThousandDeliveriesIsUpdatedRowByRowAndKeepsItsSelection) {
    std::vector<PrintRun> runs;
    std::vector<TessalyCore::DeliveryRecord> records;
    // Run, delivery and row share one number, so run-500 stands in row 500 and a row named in a
    // signal can be traced to its run by eye.
    for (int at = 0; at < 1000; ++at) {
        const std::string id = "run-" + std::to_string(at);
        runs.push_back(run(id, "Full", 1, 0));
        records.push_back(delivery("D" + std::to_string(at), id, "Folder · /client", {"/client/" + id + ".wav"}));
    }
    harness.model().runs = runs;
    harness.model().deliveries = records;
    face->resize(900, 600);
    face->show();
    harness.draw();
    QApplication::processEvents();
    const auto& rows = face->historyRows();
    ASSERT_EQ(rows.rowCount(), 1000);
    // The rows match the model's History, run for run.
    EXPECT_EQ(rows.row(0), HistoryRow::rowsOf(harness.model()).front());
    for (int at = 0; at < 1000; ++at)
        ASSERT_EQ(rows.row(at).runId, runs[static_cast<std::size_t>(at)].id);
    // Drawn, not built: no widget stands for a row.
    EXPECT_TRUE(face->history()->viewport()->findChildren<QWidget*>().isEmpty());
    // Selected before any change, so that each update below has to carry the selection along.
    select(*face, 500);
    ASSERT_EQ(face->selectedRun()->id, "run-500");

    // The spies are attached after the first fill, so their counts begin at zero and show just the
    // updates made from here on. A reset is watched as well because it would bring the right rows
    // too, but drop the selection.
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset), inserted(&rows, &QAbstractItemModel::rowsInserted),
        removed(&rows, &QAbstractItemModel::rowsRemoved), changed(&rows, &QAbstractItemModel::dataChanged);
    // A delivery of one run: that row changes, nothing else.
    records.insert(records.begin(), delivery("D-new", "run-700", "Zip · /zips", {"/zips/run-700.zip"}));
    harness.model().deliveries = records;
    harness.draw();
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    // The two arguments are the first and the last changed index. Both name row 700, so the change
    // covers that row alone.
    EXPECT_EQ(changed.front().at(0).toModelIndex().row(), 700);
    EXPECT_EQ(changed.front().at(1).toModelIndex().row(), 700);
    EXPECT_EQ(rowTexts(*face, 700).value(3), "delivered 1 print to 1 destination: Zip · /zips · 2026-03-01 14.10.02Z");
    EXPECT_EQ(face->selectedRun()->id, "run-500");

    // A new run comes first: one row inserted there; the selection stays on its run.
    changed.clear();
    runs.insert(runs.begin(), run("run-new", "Full", 1, 0));
    harness.model().runs = runs;
    harness.draw();
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    // The arguments of rowsInserted are the parent, the first row and the last row, so 0 and 0
    // describe a single row at the top.
    EXPECT_EQ(inserted.front().at(1).toInt(), 0);
    EXPECT_EQ(inserted.front().at(2).toInt(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(face->selectedRun()->id, "run-500");
    // The row put in above moves run-500 from row 500 to row 501. The selection has to follow the
    // run and not keep the number.
    EXPECT_EQ(face->history()->selectionModel()->selectedRows().value(0).row(), 501);

    // A run gone: its row alone is removed.
    runs.erase(runs.begin() + 10);
    harness.model().runs = runs;
    harness.draw();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.front().at(1).toInt(), 10);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(rows.rowCount(), 1000);
    EXPECT_EQ(face->selectedRun()->id, "run-500");
    EXPECT_TRUE(face->history()->viewport()->findChildren<QWidget*>().isEmpty());
}

// A History row's menu takes what other parts of the face offer there, told which run, delivery
// and place the line under the mouse is about.
TEST_F(DeliverFaceView, AHistoryRowsMenuTakesTheActionsAddedForTheLineUnderTheMouse) {
    harness.model().runs = std::vector<PrintRun>{run("r1", "Full", 1, 0)};
    harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{
        delivery("D1", "r1", "Folder · /share", {"/share/Nightdrive/a.wav", "/share/Nightdrive/delivery.kelo"})};
    harness.model().absentDeliveries = std::vector<AppModel::Absent>{{"D1", "/share/Nightdrive"}};
    face->resize(900, 600);
    face->show();
    harness.draw();
    QApplication::processEvents();
    // Before any part of the face has added an action, a menu on the title would be empty, so none
    // comes back.
    EXPECT_FALSE(std::unique_ptr<QMenu>(face->rowMenu(0, lineRect(*face, 0, 0).center())))
        << "nothing offered, no menu";

    std::vector<DeliverFace::RowHit> asked;
    // The face keeps this callback, which refers to the local vector, so no row menu may be opened
    // once the test body has ended. The action is added for lines with a place and not for others,
    // as a real contributor would choose by what was hit.
    face->addRowActions([&asked](QMenu& menu, const DeliverFace::RowHit& hit) {
        asked.push_back(hit);
        if (!hit.place.empty()) menu.addAction("Forget");
    });
    struct Case {
        const char* name;
        std::size_t line;
        std::string deliveryId, place;
        bool offered;
    };
    // The lines are the title at 0, the delivery at 3 and the notice about the missing place at 4.
    // The delivery line knows its delivery but no place; only the notice has both.
    const Case cases[] = {
        {"the run's title", 0, "", "", false},
        {"the delivery", 3, "D1", "", false},
        {"the place the start found without it", 4, "D1", "/share/Nightdrive", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        std::unique_ptr<QMenu> menu(face->rowMenu(0, lineRect(*face, 0, c.line).center()));
        // The callback is asked once for every menu request, even where it adds nothing. In those
        // cases the face drops the empty menu and returns null.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].runId, "r1");
        EXPECT_EQ(asked[0].deliveryId, c.deliveryId);
        EXPECT_EQ(asked[0].place, c.place);
        ASSERT_EQ(menu != nullptr, c.offered);
        if (menu) {
            EXPECT_EQ(menu->actions().front()->text(), "Forget");
        }
    }
}

// The first destination has a path far too long for the smallest window. Its label has to give up
// width so that the remove button beside it stays in view.
TEST_F(DeliverFaceView, EveryDestinationRowShowsItsRemoveButtonAtTheFacesSmallestSize) {
    const auto folder = DeliveryDestination::folder(
        "/Volumes/Client Deliveries/Mira Vale/Nightdrive Deluxe Edition (Remastered for Vinyl)/Masters",
        "{client}/{artist}/{title}/{date}");
    harness.model().destinations =
        std::vector<DeliveryDestination>{folder, DeliveryDestination::zip("/zips"), DeliveryDestination::cloud()};
    face->show();
    // Set after showing, so that the size hint is that of the face as it stands on screen, and
    // before the draw that fills the list.
    face->resize(face->minimumSizeHint());
    harness.draw();
    QApplication::processEvents();
    auto* list = face->destinations();
    ASSERT_EQ(list->count(), 3);
    const QRect inView = list->viewport()->rect();
    for (int at = 0; at < list->count(); ++at) {
        SCOPED_TRACE(at);
        const QPushButton* remove = face->removeButton(at);
        // The button sits inside the widget of its row, so its own coordinates say nothing about
        // the list. They are mapped to the viewport before being compared with what the list
        // shows.
        const QRect shown(remove->mapTo(list->viewport(), QPoint(0, 0)), remove->size());
        // Across: the list scrolls down to a row, but never sideways.
        EXPECT_TRUE(shown.left() >= inView.left() && shown.right() <= inView.right())
            << "button at x " << shown.left() << ".." << shown.right() << ", list shows " << inView.left() << ".."
            << inView.right();
    }
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    // The long root gives way in the middle, whole in the tooltip; a short one is shown whole.
    const auto label = [list](int at) {
        return list->itemWidget(list->item(at))->findChild<TessalyApp::ElidedLabel*>("destination");
    };
    ASSERT_TRUE(label(0) && label(1));
    const QString whole = QString::fromStdString(folder.label());
    // Finding the ellipsis, the start of the path and its last folder together proves that the cut
    // is in the middle. The last folder is often what tells two destinations apart, and cutting at
    // the end would lose it.
    EXPECT_TRUE(label(0)->text().contains(QChar(0x2026))) << label(0)->text().toStdString();
    EXPECT_TRUE(label(0)->text().startsWith("Folder · /Volumes")) << label(0)->text().toStdString();
    EXPECT_TRUE(label(0)->text().endsWith("Masters")) << label(0)->text().toStdString();
    EXPECT_EQ(TessalyTest::shownToolTip(label(0)->toolTip()), whole);
    EXPECT_EQ(label(1)->text(), "Zip · /zips");
}

TEST_F(DeliverFaceView, DestinationsThatCannotBeReadAreSaidAboveTheListAsPlainText) {
    // Fetched once and used to the end, so the notice is a lasting label that is hidden and shown
    // and not one made anew.
    QLabel* notice = face->destinationsUnreadable();
    EXPECT_TRUE(notice->isHidden());
    // Holds markup so that the comparison fails if the label reads the message as rich text; part
    // of such a message may come from a file's contents or name.
    const std::string said = "Your delivery destinations cannot be read from /home/e/.tessaly/destinations.json "
                             "(<b>not a list of destinations</b>). None are listed.";
    harness.model().destinations = std::vector<DeliveryDestination>{};
    harness.model().destinationsUnreadable = said;
    harness.draw();
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text().toStdString(), said);
    EXPECT_EQ(notice->textFormat(), Qt::PlainText);
    EXPECT_EQ(face->destinations()->count(), 0);

    // No draw() follows, unlike above: the notice has to go as soon as the model's value is
    // cleared.
    harness.model().destinationsUnreadable = std::nullopt;
    EXPECT_TRUE(notice->isHidden());
}

// The button follows the connection, while the list does not: a link added while connected stays
// in the model after signing out, and its row says what is missing.
TEST_F(DeliverFaceView, TheHalvorneLinkIsOfferedWhileTheWorkspaceIsConnected) {
    QPushButton* addCloud = face->button("Add Halvorne link");
    EXPECT_FALSE(addCloud->isEnabled()) << "signed out";

    harness.model().isCloudConnected = true;
    harness.draw();
    ASSERT_TRUE(addCloud->isEnabled()) << "connected";
    addCloud->click();
    addCloud->click(); // listed already: nothing more
    harness.draw();
    // The model starts with a destination of its own, which this test did not add. It is read back
    // so that the comparison does not depend on what it is.
    const auto folder = harness.model().destinations.get().front();
    EXPECT_EQ(harness.model().destinations.get(),
              (std::vector<DeliveryDestination>{folder, DeliveryDestination::cloud()}));
    EXPECT_TRUE(addCloud->isEnabled()) << "a redraw of the list keeps it offered";

    // Looks the labels up again on each call, because a redraw may replace the row widgets. It
    // reads the full text, since the visible one may be shortened to fit.
    const auto destinationTexts = [&] {
        QStringList texts;
        for (int row = 0; row < face->destinations()->count(); ++row)
            texts << face->destinations()->itemWidget(face->destinations()->item(row))->findChild<TessalyApp::ElidedLabel*>("destination")->fullText();
        return texts;
    };
    EXPECT_EQ(destinationTexts().value(1), "Halvorne share link");

    harness.model().isCloudConnected = false;
    harness.draw();
    EXPECT_FALSE(addCloud->isEnabled()) << "signed out again";
    // Kept in the list as set, and said to need signing in rather than offered as it was.
    EXPECT_EQ(harness.model().destinations.get().size(), 2u);
    EXPECT_EQ(destinationTexts().value(1),
              QString::fromUtf8("Halvorne share link \u2014 needs signing in"));
    EXPECT_FALSE(destinationTexts().value(0).contains("signing in"));
}

// Checks both directions of the link between field and model, and neither waits for a draw():
// typing reaches the model, and a value set in the model reaches the field.
TEST_F(DeliverFaceView, SentToIsWrittenAtEveryKeystroke) {
    QTest::keyClicks(face->sentTo(), "Mia");
    EXPECT_EQ(harness.model().sentTo.get(), "Mia");
    harness.model().sentTo = "Label A&R";
    EXPECT_EQ(face->sentTo()->text(), "Label A&R");
}

} // namespace

TEST_F(DeliverFaceView, AnotherRunsDeliveryIsAnsweredInAQuestion) {
    struct Case {
        const char* name;
        std::function<void(QMessageBox*)> act;
        bool delivered; // the answer started the delivery (which finds nothing passed)
    };
    // Two answers deliver and two do not, and Escape must count as Cancel. Each step receives the
    // open box and has to close it, because the wait below ends only when the question is gone.
    const Case cases[] = {
        {"replace", TessalyTest::clickButton("Replace"), true},
        {"keep both", TessalyTest::clickButton("Keep Both"), true},
        {"cancel", TessalyTest::clickButton("Cancel"), false},
        {"escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
    };
    // A run with nothing passed: an answered question ends in the engine's refusal, before it
    // writes anything.
    harness.model().destinations =
        std::vector<DeliveryDestination>{DeliveryDestination::folder("/nonexistent/deliveries", "{title}")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, as the refusal left by an earlier answer would otherwise end the
        // wait too soon and make a cancelled question look like a delivery.
        harness.model().toast = std::nullopt;
        QString text;
        // Registered before the question is put into the model, so that the box finds its answer
        // waiting. The action is copied into the callback and the text is kept by reference for
        // the checks after the box has closed.
        TessalyTest::whenMessageBoxShows("otherDelivery", [&text, act = c.act](QMessageBox* box) {
            text = box->text();
            act(box);
        });
        harness.model().deliveryQuestion = AppModel::DeliveryQuestion{
            run("r2", "Full", 0, 0), {{"/deliveries/<b>2026-03-01</b>", "r1", "2026-03-01T09:10:11Z", {}, {}, true}}};
        // Draws and settles until the question has left the model. An answer that delivers must
        // also bring its toast, since the delivery ends after the question does; for a cancelled
        // one there is no toast to wait for.
        ASSERT_TRUE(SupportTest::eventually([&] {
            harness.draw();
            harness.settle();
            return !harness.model().deliveryQuestion.get() && (!c.delivered || harness.model().toast.get());
        })) << "asked: " << text.toStdString() << ", question left: " << harness.model().deliveryQuestion.get().has_value()
            << ", toast: " << (harness.model().toast.get() ? harness.model().toast.get()->text : "none");
        // The folder's markup must come back letter for letter. The time 09:10:11Z is written
        // 09.10.11Z, and both file lists are empty, so Replace removes nothing.
        EXPECT_EQ(text, "/deliveries/<b>2026-03-01</b>\nholds the delivery of the run printed 2026-03-01 "
                        "09.10.11Z\nReplace removes nothing");
        if (c.delivered) {
            // The refusal is the proof that the delivery was started: the run has no receipts at
            // all, so the engine ends with this message. Without a toast, the answer started
            // nothing.
            EXPECT_EQ(harness.model().toast.get(),
                      AppModel::Toast::failure("no receipt passed QC; nothing to deliver"));
        } else {
            EXPECT_FALSE(harness.model().toast.get());
        }
    }
}

// Prints of a session that held two songs are delivered only when the engineer says so; Return
// and Escape deliver nothing.
TEST_F(DeliverFaceView, PrintsOfTwoSongsAreAskedAboutBeforeTheyAreDelivered) {
    struct Case {
        const char* name;
        std::function<void(QMessageBox*)> act;
        bool delivered; // the answer started the delivery (which finds nothing passed)
    };
    // Return counts as Cancel here, so the box must not have Deliver as its default button; a key
    // pressed by habit may not send such prints out.
    const Case cases[] = {
        {"deliver", TessalyTest::clickButton("Deliver"), true},
        {"cancel", TessalyTest::clickButton("Cancel"), false},
        {"return", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, false},
        {"escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
    };
    const std::string note = "the session holds the tracks of builds from /stems/<b>Song 1</b> and /stems/Song 2: "
                             "every print sums them";
    harness.model().destinations =
        std::vector<DeliveryDestination>{DeliveryDestination::folder("/nonexistent/deliveries", "{title}")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.model().toast = std::nullopt;
        QString text, informative;
        QStringList buttons;
        TessalyTest::whenMessageBoxShows("twoSongs", [&, act = c.act](QMessageBox* box) {
            text = box->text();
            informative = box->informativeText();
            for (auto* button : box->buttons())
                buttons << button->text();
            act(box);
        });
        // The list of other deliveries is empty and the note is set, which brings up the box named
        // "twoSongs" and not the one about another run's delivery.
        AppModel::DeliveryQuestion question{run("r2", "Full", 0, 0), {}};
        question.twoSongs = note;
        harness.model().deliveryQuestion = question;
        ASSERT_TRUE(SupportTest::eventually([&] {
            harness.draw();
            harness.settle();
            return !harness.model().deliveryQuestion.get() && (!c.delivered || harness.model().toast.get());
        })) << "asked: " << text.toStdString();
        EXPECT_EQ(text, "Deliver prints of a session that holds two songs?");
        // The note is put inside a sentence of the box, which adds the full stop. A note that
        // ended with one itself would show two.
        EXPECT_EQ(informative, QString::fromStdString("Each print sums the tracks of both songs, whatever its level: " +
                                                      note + "."));
        // Sorted because the order of the buttons in a message box depends on the platform's
        // style; what counts is which buttons there are.
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Cancel", "Deliver"}));
        if (c.delivered)
            EXPECT_EQ(harness.model().toast.get(), AppModel::Toast::failure("no receipt passed QC; nothing to deliver"));
        else
            EXPECT_FALSE(harness.model().toast.get());
    }
}

// Calls the static question directly, with no model or draw in between, so each case is about the
// wording and the buttons alone.
TEST_F(DeliverFaceView, TheQuestionNamesBothRunsToTheSecondAndWhatReplaceRemovesAndKeeps) {
    using Other = TessalyCore::DeliveryEngine::OtherDelivery;
    struct Case {
        const char* name;
        std::vector<Other> others;
        QString text, informative;
        QStringList buttons;
        // Empty unless a case gives notes of its own, so that the other cases can leave it out.
        std::vector<std::string> notes{};
    };
    // Expected wherever Replace is offered. The time is the start of the run about to be
    // delivered, 14.05.09, while most of the deliveries found in place belong to a run of
    // 14.05.02; the seven seconds keep a mix-up of the two from passing.
    const QString replaceOrKeep = "Replace it with the delivery of the run printed 2026-03-01 14.05.09Z, or keep both, "
                                  "this one beside it under a name with its print time?";
    // The sixth value of an entry says whether Replace may be offered, and one false entry removes
    // the button for all places, as in the case with two. Names are listed up to a limit: five
    // files to remove become "1.wav, 2.wav, 3.wav and 2 more", while four files to keep are all
    // written out. Run ids are cut to their first part, so 6F1C2A9E-3B4D reads 6F1C2A9E, and notes
    // follow the places after an empty line.
    const Case cases[] = {
        {"a few files each way",
         {{"/client/Nightdrive", "r1", "2026-03-01T14:05:02Z", {"a.wav", "delivery.kelo"}, {"Mix notes.txt"}, true}},
         "/client/Nightdrive\nholds the delivery of the run printed 2026-03-01 14.05.02Z\nReplace removes a.wav, "
         "delivery.kelo\nReplace keeps Mix notes.txt",
         replaceOrKeep,
         {"Replace", "Keep Both", "Cancel"}},
        {"many files",
         {{"/client/Nightdrive", "r1", "2026-03-01T14:05:02Z", {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"},
           {"x.wav", "y.wav", "z.wav", "w.wav"}, true}},
         "/client/Nightdrive\nholds the delivery of the run printed 2026-03-01 14.05.02Z\nReplace removes 1.wav, "
         "2.wav, 3.wav and 2 more\nReplace keeps x.wav, y.wav, z.wav, w.wav",
         replaceOrKeep,
         {"Replace", "Keep Both", "Cancel"}},
        {"prints the new delivery brings again under their names",
         {{"/client/Nightdrive", "r1", "2026-03-01T14:05:02Z", {"TV.wav"}, {"Mix notes.txt"}, true, true, {}, "", "",
           {}, {"Instrumental.wav", "Master.wav"}}},
         "/client/Nightdrive\nholds the delivery of the run printed 2026-03-01 14.05.02Z\nReplace removes TV.wav\n"
         "Replace puts the new prints in place of Instrumental.wav, Master.wav\nReplace keeps Mix notes.txt",
         replaceOrKeep,
         {"Replace", "Keep Both", "Cancel"}},
        {"a document that is not ours",
         {{"/client/Nightdrive", "r1", "2026-03-01T14:05:02Z", {}, {}, true},
          {"/zips/Nightdrive - 2026-03-01.zip", "", "", {}, {}, false}},
         "/client/Nightdrive\nholds the delivery of the run printed 2026-03-01 14.05.02Z\nReplace removes nothing\n\n"
         "/zips/Nightdrive - 2026-03-01.zip\nholds the delivery of another run\nIts delivery.kelo cannot be read or "
         "was not written by Tessaly: Replace is not offered.",
         "Keep both, the delivery of the run printed 2026-03-01 14.05.09Z beside it under a name with its print time?",
         {"Keep Both", "Cancel"}},
        {"a person's files but no delivery",
         {{"/client/Nightdrive", "", "", {}, {".DS_Store", "notes.txt"}, true, false, {}}},
         "/client/Nightdrive\nholds files that are not a delivery\nReplace removes nothing\nReplace keeps .DS_Store, "
         "notes.txt",
         replaceOrKeep,
         {"Replace", "Keep Both", "Cancel"}},
        {"a client's file under a print's name",
         {{"/client/Nightdrive", "", "", {}, {"Master.wav", "notes.txt"}, false, false, {"Master.wav"}}},
         "/client/Nightdrive\nholds files that are not a delivery\nReplace would overwrite Master.wav: it is not "
         "offered.",
         "Keep both, the delivery of the run printed 2026-03-01 14.05.09Z beside it under a name with its print time?",
         {"Keep Both", "Cancel"}},
        {"an interrupted delivery of the engineer's, and another user's temporary",
         {{"/client/Nightdrive", "6F1C2A9E-3B4D", "", {}, {}, true, true, {}, "6F1C2A9E-3B4D", "0A1B2C3D-4E5F"}},
         "/client/Nightdrive\nholds an interrupted delivery of run 6F1C2A9E (replacing run 0A1B2C3D); Tessaly "
         "finishes it or takes it back first\n\n'/client/Nightdrive' holds '.tessaly-delivering-1', which no record "
         "of yours names (it belongs to mira)",
         replaceOrKeep,
         {"Replace", "Keep Both", "Cancel"},
         {"'/client/Nightdrive' holds '.tessaly-delivering-1', which no record of yours names (it belongs to mira)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString text, informative;
        QStringList buttons;
        // Registered first, because the call below does not return until the box is closed. The
        // texts are read before Cancel is clicked, while the box is still there.
        TessalyTest::whenMessageBoxShows("otherDelivery", [&](QMessageBox* box) {
            text = box->text();
            informative = box->informativeText();
            for (auto* button : box->buttons())
                buttons << button->text();
            TessalyTest::clickButton("Cancel")(box);
        });
        // A cancelled question gives back an empty answer, which tells the caller to deliver
        // nothing.
        EXPECT_FALSE(DeliverFace::askAboutOtherDelivery(
            AppModel::DeliveryQuestion{run("r2", "Full", 1, 0), c.others, c.notes}, face.get()));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(informative, c.informative);
        buttons.sort();
        QStringList expected = c.buttons;
        expected.sort();
        EXPECT_EQ(buttons, expected);
    }
}

/// A print of `bytes` named `file` in `folder`, with its receipt.
TessalyCore::PrintReceipt printIn(const std::filesystem::path& folder, const std::string& file, const std::string& bytes) {
    std::filesystem::create_directories(folder);
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the file is hashed below.
    std::ofstream(folder / file, std::ios::binary) << bytes;
    TessalyCore::PrintReceipt receipt;
    // The part before the first dot, so "Master.wav" gives the version "Master".
    receipt.version = file.substr(0, file.find('.'));
    receipt.file = file;
    receipt.path = (folder / file).string();
    // Hashed from the file as written and not made up, because this run is really delivered and
    // its files are later compared with what is in the folder.
    receipt.sha256 = TessalyCore::SHA256::hexOfFile(receipt.path);
    receipt.verdict.pass = true;
    return receipt;
}

// Plays the whole course with real files: the first run is delivered, one of its files is changed
// in the folder, and the second run replaces the delivery. The question, the bytes on disk and the
// History must then agree.
TEST_F(DeliverFaceView, DeliveredTwiceToOneFolderReplaceShowsTheFilesItKeepsAndTheHistoryTheReplacedDelivery) {
    TessalyCoreTest::ScratchFolder scratch("deliver-twice");
    // Made without receipts, as printIn supplies them below. The second run gets a later start
    // time, so the question can be seen to name the first.
    PrintRun first = run("RUN-FIRST", "Full", 0, 0), second = run("RUN-SECOND", "Full", 0, 0);
    second.startedAt = "2026-03-01T14:05:41Z";
    first.receipts = {printIn(scratch / "first", "Master.wav", "first master"),
                      printIn(scratch / "first", "TV.wav", "first tv")};
    second.receipts = {printIn(scratch / "second", "Master.wav", "second master")};
    harness.model().runs = std::vector<PrintRun>{second, first};
    // Both runs are in the store, as every print leaves them: their deliveries are kept there.
    harness.model().store().saveRun(first);
    harness.model().store().saveRun(second);
    const auto destination = scratch / "client";
    harness.model().destinations = std::vector<DeliveryDestination>{DeliveryDestination::folder(destination.string(), "{title}")};
    // Clears the toast, starts the delivery and waits for a new toast. With the old one left in
    // place, the wait would end at once, before the second delivery had done anything.
    const auto deliver = [this](const PrintRun& which) {
        harness.model().toast = std::nullopt;
        harness.model().deliver(which);
        return SupportTest::eventually([&] {
            harness.draw();
            harness.settle();
            return harness.model().toast.get().has_value();
        });
    };
    ASSERT_TRUE(deliver(first));
    // Two prints and the delivery document make three items. The second run has one print, so its
    // report says two.
    ASSERT_EQ(harness.model().toast.get(), AppModel::Toast::report("delivered 3 item(s)"));
    const auto place = destination / "Nightdrive";
    // The client edited the TV mix in place: Replace cannot prove it is the first run's.
    std::ofstream(place / "TV.wav", std::ios::app) << " edited";

    QString text;
    // Registered after the first delivery, which goes into an empty folder and has nothing to ask
    // about.
    TessalyTest::whenMessageBoxShows("otherDelivery", [&text](QMessageBox* box) {
        text = box->text();
        TessalyTest::clickButton("Replace")(box);
    });
    ASSERT_TRUE(deliver(second)) << text.toStdString();
    EXPECT_EQ(harness.model().toast.get(), AppModel::Toast::report("delivered 2 item(s)"));
    // Master.wav is not gone after Replace: the second run's print takes its name.
    EXPECT_TRUE(text.startsWith(QString::fromStdString(place.string()) +
                                "\nholds the delivery of the run printed 2026-03-01 14.05.09Z\nReplace puts the new "
                                "print in place of Master.wav\n"))
        << text.toStdString();
    // The edited file no longer has the hash its receipt recorded, so it is listed among the files
    // kept. Master.wav is unchanged and its name is used again, so it is listed as replaced.
    EXPECT_TRUE(text.contains("\nReplace keeps ") && text.contains("TV.wav")) << text.toStdString();
    // The text added by hand is still there, so the file was neither removed nor written again.
    // The line after it shows that Master.wav now holds the second run's bytes.
    EXPECT_EQ(TessalyCoreTest::readBytes(place / "TV.wav"), "first tv edited");
    EXPECT_EQ(TessalyCoreTest::readBytes(place / "Master.wav"), "second master");

    harness.draw();
    EXPECT_EQ(rowTexts(*face, 1).value(4),
              QString::fromStdString("replaced in " + place.string() + " by the delivery of 2026-03-14 12.00.00Z"));
}

