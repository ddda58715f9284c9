/*
 * Checks the spec sheet's face from three sides: the table model that turns rows into texts and
 * colours, the delegate that draws and presses the buttons, and the editor opened from a row. A
 * fixture fills the model with three rows and gives the face a clock it can move, so the age of a
 * check date is exact. Changes go through the shared model: a click or key alters the sheet,
 * settle() lets the work finish, and draw() brings the result back into the table. A separate test
 * feeds the table directly and records its signals.
 */
#include "Tessaly/app/faces/SpecSheetFace.hpp"

#include "Tessaly/app/faces/SpecRowEditor.hpp"
#include "Tessaly/app/faces/SpecSheetDelegate.hpp"
#include "Tessaly/app/faces/SpecSheetTable.hpp"
#include "Tessaly/app/testing/ShellHarness.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using TessalyApp::SpecRowEditor;
using TessalyApp::SpecSheetDelegate;
using TessalyApp::SpecSheetFace;
using TessalyApp::SpecSheetTable;
using TessalyCore::SpecRow;
using Button = SpecSheetDelegate::Button;

// Without a date the row counts as not yet checked. Format fields are left at their defaults,
// which the table shows as "WAV 48k/24".
SpecRow row(std::string id, std::string lastVerified) {
    SpecRow result;
    result.id = id;
    result.target = "Target " + id;
    result.kind = "platform";
    result.integratedLUFS = -14.0;
    result.toleranceLU = 1.0;
    result.truePeakMaxDBTP = -1.0;
    result.lastVerified = std::move(lastVerified);
    return result;
}

QString cellText(const SpecSheetFace& face, int row, int column) {
    return face.rows()->index(row, column).data().toString();
}

// The table gives its colour as text under a role of its own. A cell without a colour gives an
// empty string, which the tests compare with "".
QString cellColour(const SpecSheetFace& face, int row, int column) {
    return face.rows()->index(row, column).data(SpecSheetTable::colourRole).toString();
}

QPushButton* editorButton(SpecRowEditor* editor, const QString& title) {
    for (auto* button : editor->findChildren<QPushButton*>())
        if (button->text() == title) return button;
    return nullptr;
}

/// The delegate's look of a cell, as it draws it.
struct DelegateLook : SpecSheetDelegate {
    // initStyleOption() is protected in the delegate, so the test derives from it to ask how a
    // cell would be drawn without comparing pixels.
    QStyleOptionViewItem of(const QModelIndex& index) const {
        QStyleOptionViewItem option;
        initStyleOption(&option, index);
        return option;
    }
};

struct SpecSheetFaceView : ::testing::Test {
    TessalyTest::ShellHarness harness;
    // Noon on 2026-03-14 in Berlin: 89 days after 2025-12-15, 90 after 2025-12-14.
    Support::TimePoint now = *Support::localMidnight("2026-03-14") + std::chrono::hours(12);
    // Declared last so that it is destroyed first: the face holds on to the model inside the
    // harness and calls a clock that reads `now`.
    std::unique_ptr<SpecSheetFace> face;

    SpecSheetFaceView() {
        auto sheet = harness.model().specSheet.get();
        sheet.title = "Spec Sheet — you";
        sheet.rows = {row("fresh", "2025-12-15"), row("old", "2025-12-14"), row("never", "")};
        // The second row has no loudness target but a headroom value, and another sample rate, so
        // it covers the alternative texts of the LUFS, peak and format columns.
        sheet.rows[1].integratedLUFS.reset();
        sheet.rows[1].headroomDBTP = -3.0;
        sheet.rows[1].sampleRate = 44100;
        harness.model().specSheet = sheet;
        // The clock returns the fixture's `now` at each call instead of a copy taken here, so a
        // test can move time forward under an open face.
        face = std::make_unique<SpecSheetFace>(harness.model(), [this] { return now; });
        face->resize(1000, 500);
        face->show();
        harness.draw();
    }

    /// A mouse click on `button` of table row `at`, as the engineer makes it.
    void click(int at, Button button) {
        // The buttons are painted and not widgets, so the face is asked where one lies and the
        // click goes to the table's viewport. An empty rectangle would put the click at a
        // meaningless point, hence the assertion.
        const QRect where = face->buttonRect(at, button);
        ASSERT_FALSE(where.isEmpty());
        QTest::mouseClick(face->table()->viewport(), Qt::LeftButton, {}, where.center());
    }

    /// `key` pressed in the table with the cell (`at`, `column`) current.
    void key(int at, int column, Qt::Key key) {
        // The delegate acts on the current cell of the table, so both the focus and the current
        // index have to be set before the key is sent.
        face->table()->setFocus();
        face->table()->setCurrentIndex(face->rows()->index(at, column));
        QTest::keyClick(face->table(), key);
    }
};

TEST_F(SpecSheetFaceView, ColumnsAndStalenessAt89And90Days) {
    EXPECT_EQ(SpecSheetTable::titles(),
              (QStringList{"Target", "Kind", "Format", "LUFS", "TP / headroom", "Verified", "Notes", ""}));
    for (int column = 0; column < SpecSheetTable::titles().size(); ++column)
        EXPECT_EQ(face->rows()->headerData(column, Qt::Horizontal).toString(), SpecSheetTable::titles()[column]);
    ASSERT_EQ(face->rows()->rowCount(), 3);
    // Covers the first six columns of row 0; the notes and the untitled button column have no text
    // to compare here. The date is 89 days old, the last age that is not red: 16 days left in
    // December, then 31, 28 and 14.
    const QStringList fresh{"Target fresh", "platform", "WAV 48k/24", "-14 ± 1.0", "≤ -1 dBTP", "2025-12-15"};
    for (int column = 0; column < fresh.size(); ++column)
        EXPECT_EQ(cellText(*face, 0, column), fresh[column]);
    EXPECT_EQ(cellColour(*face, 0, SpecSheetTable::target), "");
    EXPECT_EQ(cellColour(*face, 0, SpecSheetTable::verified), "palette(dark)");

    EXPECT_EQ(cellText(*face, 1, SpecSheetTable::format), "WAV 44.1k/24");
    // A missing loudness target shows as a dash. The headroom of -3 takes the place of the true
    // peak limit, although the row still carries -1 for that.
    EXPECT_EQ(cellText(*face, 1, SpecSheetTable::lufs), "—");
    EXPECT_EQ(cellText(*face, 1, SpecSheetTable::peak), "≤ -3 (headroom)");
    // At 90 days both the target and the date turn red. A row without a date is red as well and
    // reads "never".
    EXPECT_EQ(cellColour(*face, 1, SpecSheetTable::target), "#d93025");
    EXPECT_EQ(cellColour(*face, 1, SpecSheetTable::verified), "#d93025");
    EXPECT_EQ(cellText(*face, 2, SpecSheetTable::verified), "never");
    EXPECT_EQ(cellColour(*face, 2, SpecSheetTable::verified), "#d93025");
    // The view colours the text through Qt's own foreground role, so that role must agree with the
    // colour text of the table's role.
    EXPECT_EQ(face->rows()->index(1, SpecSheetTable::target).data(Qt::ForegroundRole).value<QBrush>().color(),
              QColor("#d93025"));

    // Staleness is judged at each drawing: a day later the fresh row is red in the open window.
    now += std::chrono::hours(24);
    EXPECT_EQ(cellColour(*face, 0, SpecSheetTable::target), "#d93025");
}

TEST_F(SpecSheetFaceView, ALongTargetAndLongNotesAreCutVisiblyAndWholeInTheirTooltips) {
    // The sheet is copied out, changed and assigned back as a whole, which is how a change reaches
    // the face.
    auto sheet = harness.model().specSheet.get();
    sheet.rows[0].target = "Apple Music (Apple Digital Masters, lossless and spatial audio catalogue)";
    sheet.rows[0].notes = "Checked against the delivery portal's own help page; the platform normalises "
                          "to -16 LUFS on some devices, so keep the true peak under -1 dBTP even for quiet "
                          "masters, and send a version without the limiter when the label asks.";
    harness.model().specSheet = sheet;
    harness.draw();
    const auto index = [&](int column) { return face->rows()->index(0, column); };
    // The tooltip is the one place where a target cut in its middle can be read in full, so it
    // must hold the row's text unchanged.
    EXPECT_EQ(TessalyTest::shownToolTip(index(SpecSheetTable::target).data(Qt::ToolTipRole).toString()),
              QString::fromStdString(sheet.rows[0].target));
    EXPECT_EQ(TessalyTest::shownToolTip(index(SpecSheetTable::notes).data(Qt::ToolTipRole).toString()),
              QString::fromStdString(sheet.rows[0].notes));

    DelegateLook look;
    // The target is one line cut in its middle, keeping its start and end.
    const auto target = look.of(index(SpecSheetTable::target));
    EXPECT_EQ(target.textElideMode, Qt::ElideMiddle);
    EXPECT_FALSE(target.features.testFlag(QStyleOptionViewItem::WrapText));
    // Notes wrap from the top of the cell, so their first line is not cut by it.
    const auto notes = look.of(index(SpecSheetTable::notes));
    EXPECT_TRUE(notes.features.testFlag(QStyleOptionViewItem::WrapText));
    EXPECT_TRUE(notes.displayAlignment.testFlag(Qt::AlignTop));
    // Room for two lines of notes in every row.
    EXPECT_GE(face->table()->rowHeight(0), 2 * face->table()->fontMetrics().lineSpacing());
}

// The table's buttons are drawn by its delegate: a mouse click on one, or Return or Space on
// its cell, presses it; a press that is released elsewhere presses nothing.
TEST_F(SpecSheetFaceView, MarkCheckedDatesTheRowTodayByMouseOrKeyboard) {
    // `dated` tells whether the press should have set today's date. The cases that should not
    // still go through the same steps, so they show that the date stays empty.
    struct Case {
        const char* name;
        std::function<void(SpecSheetFaceView&)> press;
        bool dated;
    };
    const Case cases[] = {
        {"a click", [](SpecSheetFaceView& view) { view.click(2, Button::markChecked); }, true},
        {"Space on the date", [](SpecSheetFaceView& view) { view.key(2, SpecSheetTable::verified, Qt::Key_Space); },
         true},
        {"Return on the date", [](SpecSheetFaceView& view) { view.key(2, SpecSheetTable::verified, Qt::Key_Return); },
         true},
        {"pressed on the button, released on the date",
         [](SpecSheetFaceView& view) {
             // Press and release are sent apart, with the release 30 pixels left of the button, on
             // the date in the same cell. A delegate that acted on the press, or on a release
             // anywhere in the cell, would date the row.
             const QRect button = view.face->buttonRect(2, Button::markChecked);
             auto* viewport = view.face->table()->viewport();
             QTest::mousePress(viewport, Qt::LeftButton, {}, button.center());
             QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(button.left() - 30, button.center().y()));
         },
         false},
        {"a click on the date beside the button",
         [](SpecSheetFaceView& view) {
             const QRect button = view.face->buttonRect(2, Button::markChecked);
             QTest::mouseClick(view.face->table()->viewport(), Qt::LeftButton, {},
                               QPoint(button.left() - 30, button.center().y()));
         },
         false},
    };
    // Each case starts from this copy. Without it the date set by the first case would remain, and
    // the later ones would prove nothing.
    const auto before = harness.model().specSheet.get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.model().specSheet = before;
        harness.draw();
        c.press(*this);
        harness.settle();
        harness.draw();
        // Today is the day of the fixture's clock, 2026-03-14, not that of the machine.
        const std::string date = c.dated ? "2026-03-14" : "";
        EXPECT_EQ(harness.model().specSheet.get().rows[2].lastVerified, date);
        EXPECT_EQ(cellText(*face, 2, SpecSheetTable::verified), c.dated ? "2026-03-14" : "never");
        EXPECT_EQ(cellColour(*face, 2, SpecSheetTable::target), c.dated ? "" : "#d93025");
        // Return on the date marks the row as checked, while Return on the target opens the
        // editor, so this makes sure that the key did one thing and not both.
        EXPECT_EQ(face->editor(), nullptr);
    }
}

TEST_F(SpecSheetFaceView, EditOpensTheRowByMouseOrKeyboard) {
    struct Case {
        const char* name;
        std::function<void(SpecSheetFaceView&)> press;
    };
    const Case cases[] = {
        {"a click on Edit", [](SpecSheetFaceView& view) { view.click(1, Button::edit); }},
        {"Return on the target", [](SpecSheetFaceView& view) { view.key(1, SpecSheetTable::target, Qt::Key_Return); }},
        {"Space on Edit", [](SpecSheetFaceView& view) { view.key(1, SpecSheetTable::edit, Qt::Key_Space); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.press(*this);
        ASSERT_NE(face->editor(), nullptr);
        // Compared as a whole row, which shows that the editor opened on the row that was pressed
        // and got its values complete.
        EXPECT_EQ(face->editor()->row(), harness.model().specSheet.get().rows[1]);
        editorButton(face->editor(), "Cancel")->click();
        // The dialog goes away by a deferred deletion, which is delivered here at once for the
        // objects that wait for it. After that editor() must be null, so the next case cannot
        // mistake the old dialog for its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(face->editor(), nullptr);
    }
}

TEST_F(SpecSheetFaceView, SavingANewRowTwiceUpsertsItAndCancelChangesNothing) {
    // Both rounds save the untouched defaults, which carry the same id. The first adds a fourth
    // row to the three of the fixture and the second replaces it, so the count stays at 4.
    for (int time = 0; time < 2; ++time) {
        face->addButton()->click();
        ASSERT_NE(face->editor(), nullptr);
        editorButton(face->editor(), "Save")->click();
        harness.settle();
        harness.draw();
    }
    const auto& rows = harness.model().specSheet.get().rows;
    ASSERT_EQ(rows.size(), 4u) << "the second save replaced the first";
    EXPECT_EQ(rows.back(), SpecRowEditor::newRow());
    EXPECT_EQ(face->rows()->rowCount(), 4);
    EXPECT_EQ(cellText(*face, 3, SpecSheetTable::target), "New target");

    const auto before = harness.model().specSheet.get();
    click(0, Button::edit);
    ASSERT_NE(face->editor(), nullptr);
    // The second line edit among the editor's children is taken to be the target. A field placed
    // before it in the editor would shift this index, here and in the test of the large sheet.
    auto* target = face->editor()->findChildren<QLineEdit*>()[1];
    QTest::keyClicks(target, " changed");
    editorButton(face->editor(), "Cancel")->click();
    harness.settle();
    // The whole sheet is compared, so a typed text that reached another row or field would be
    // noticed too.
    EXPECT_EQ(harness.model().specSheet.get(), before);
}

// A sheet of thousands of rows: an edit saved through the face announces the one row it
// changed, so the view redraws that row and the table is never built again.
TEST_F(SpecSheetFaceView, ASavedEditRedrawsOnlyItsRowOfALargeSheet) {
    auto sheet = harness.model().specSheet.get();
    sheet.rows.clear();
    for (int at = 0; at < 5000; ++at)
        sheet.rows.push_back(row("row-" + std::to_string(at), "2026-03-01"));
    harness.model().specSheet = sheet;
    harness.draw();
    ASSERT_EQ(face->rows()->rowCount(), 5000);

    // The spies are made after the large sheet has been drawn, so the signals of its loading are
    // not counted.
    QSignalSpy changed(face->rows(), &SpecSheetTable::dataChanged);
    QSignalSpy reset(face->rows(), &SpecSheetTable::modelReset);
    QSignalSpy inserted(face->rows(), &SpecSheetTable::rowsInserted);
    click(4321, Button::edit);
    ASSERT_NE(face->editor(), nullptr);
    auto* target = face->editor()->findChildren<QLineEdit*>()[1];
    target->selectAll();
    QTest::keyClicks(target, "Renamed");
    editorButton(face->editor(), "Save")->click();
    harness.settle();
    harness.draw();

    EXPECT_EQ(harness.model().specSheet.get().rows[4321].target, "Renamed");
    EXPECT_EQ(cellText(*face, 4321, SpecSheetTable::target), "Renamed");
    // One signal whose first and last row are both 4321. Announcing the range of the whole sheet
    // would also be a single signal, so both ends are checked.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 4321);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 4321);
    // A reset would make the view drop its state and lay out 5000 rows again, and an insertion
    // would mean that the edit was taken for a new row.
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(inserted.size(), 0);
}

// What a new sheet announces to the view, from an old one of four rows "a" to "d".
TEST(SpecSheetTableRows, ANewSheetAnnouncesOnlyWhatChanged) {
    // Each pair is a first and a last row, both included, as Qt's signals give them: {3, 3} is one
    // row.
    struct Announced {
        std::vector<std::pair<int, int>> changed, inserted, removed;
    };
    struct Case {
        const char* name;
        std::vector<std::string> ids;
        Announced announced;
    };
    // Rows are compared by position, not matched by id. Taking "b" out of a, b, c, d leaves "c" at
    // 1 and "d" at 2, so these two count as changed and the last row, 3, as removed. Neighbouring
    // changes join into one run, while an unchanged row between them splits it, as "c" does in the
    // case of two runs.
    const Case cases[] = {
        {"the same", {"a", "b", "c", "d"}, {}},
        {"one row edited", {"a", "B", "c", "d"}, {{{1, 1}}, {}, {}}},
        {"two runs edited", {"A", "B", "c", "D"}, {{{0, 1}, {3, 3}}, {}, {}}},
        {"a row appended", {"a", "b", "c", "d", "e"}, {{}, {{4, 4}}, {}}},
        {"the last two gone", {"a", "b"}, {{}, {}, {{2, 3}}}},
        {"a row taken out of the middle", {"a", "c", "d"}, {{{1, 2}}, {}, {{3, 3}}}},
        {"all new and longer", {"w", "x", "y", "z", "v"}, {{{0, 3}}, {{4, 4}}, {}}},
    };
    const auto rowsOf = [](const std::vector<std::string>& ids) {
        std::vector<SpecRow> rows;
        for (const auto& id : ids)
            rows.push_back(row(id, ""));
        return rows;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpecSheetTable table([] { return Support::TimePoint{}; });
        // The old sheet goes in before the signals are connected, so only the step to the new
        // sheet is recorded.
        table.setRows(rowsOf({"a", "b", "c", "d"}));
        Announced announced;
        QObject::connect(&table, &SpecSheetTable::dataChanged, [&](const QModelIndex& top, const QModelIndex& bottom) {
            // A changed row is announced over its full width, from column 0 to the last one, so
            // that no cell of it keeps an old drawing.
            EXPECT_EQ(top.column(), 0);
            EXPECT_EQ(bottom.column(), SpecSheetTable::titles().size() - 1);
            announced.changed.emplace_back(top.row(), bottom.row());
        });
        QObject::connect(&table, &SpecSheetTable::rowsInserted, [&](const QModelIndex&, int first, int last) {
            announced.inserted.emplace_back(first, last);
        });
        QObject::connect(&table, &SpecSheetTable::rowsRemoved, [&](const QModelIndex&, int first, int last) {
            announced.removed.emplace_back(first, last);
        });
        table.setRows(rowsOf(c.ids));
        EXPECT_EQ(announced.changed, c.announced.changed);
        EXPECT_EQ(announced.inserted, c.announced.inserted);
        EXPECT_EQ(announced.removed, c.announced.removed);
        // The signals alone could be right while the content is wrong, so the rows are read back
        // in order as well.
        ASSERT_EQ(table.rowCount(), static_cast<int>(c.ids.size()));
        for (std::size_t at = 0; at < c.ids.size(); ++at)
            EXPECT_EQ(table.row(static_cast<int>(at)).id, c.ids[at]);
    }
}

TEST_F(SpecSheetFaceView, AWorkspaceErrorShowsInTheHeader) {
    // isHidden() tells whether the label itself was hidden, whatever the state of its window, so
    // the first check means that no error leaves no label.
    EXPECT_TRUE(face->cloudError()->isHidden());
    harness.model().cloudError = "the workspace refused the sheet";
    harness.draw();
    EXPECT_FALSE(face->cloudError()->isHidden());
    EXPECT_EQ(face->cloudError()->text(), "the workspace refused the sheet");
}

TEST_F(SpecSheetFaceView, AWorkspaceCopyThatLostRowsIsAskedAboutUntilAnswered) {
    EXPECT_TRUE(face->question()->isHidden());
    const std::string text = "the workspace's Spec Sheet \"<b>Spec Sheet</b>\" no longer reads as a sheet";
    // The question is put again for each button, because an answer removes it from the model. Both
    // answers must clear it and hide the panel.
    for (QPushButton* answer : {face->keepLocalButton(), face->takeWorkspaceButton()}) {
        SCOPED_TRACE(answer->text().toStdString());
        harness.model().specSheetQuestion = TessalyModel::AppModel::SpecSheetQuestion{text, {}};
        harness.draw();
        EXPECT_FALSE(face->question()->isHidden());
        EXPECT_EQ(face->questionText()->text().toStdString(), text);
        // The text quotes a sheet name that holds tags, and these have to appear as typed instead
        // of turning the name bold.
        EXPECT_EQ(face->questionText()->textFormat(), Qt::PlainText);
        QTest::mouseClick(answer, Qt::LeftButton);
        harness.draw();
        EXPECT_FALSE(harness.model().specSheetQuestion.get()) << "answered";
        EXPECT_TRUE(face->question()->isHidden());
    }
}

} // namespace
