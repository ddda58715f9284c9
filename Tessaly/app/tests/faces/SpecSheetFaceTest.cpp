#include "Tessaly/app/faces/SpecSheetFace.hpp"

#include "Tessaly/app/faces/SpecRowEditor.hpp"
#include "Tessaly/app/testing/ShellHarness.hpp"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using TessalyApp::SpecRowEditor;
using TessalyApp::SpecSheetFace;
using TessalyCore::SpecRow;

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

QString cellText(const QTableWidget* table, int row, int column) {
    auto* widget = table->cellWidget(row, column);
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    return widget->findChild<QLabel*>("verified")->text();
}

QString cellColour(const QTableWidget* table, int row, int column) {
    auto* widget = table->cellWidget(row, column);
    auto* label = qobject_cast<QLabel*>(widget) ? qobject_cast<QLabel*>(widget)
                                                : widget->findChild<QLabel*>("verified");
    return label->property("textColour").toString();
}

QPushButton* editorButton(SpecRowEditor* editor, const QString& title) {
    for (auto* button : editor->findChildren<QPushButton*>())
        if (button->text() == title) return button;
    return nullptr;
}

struct SpecSheetFaceView : ::testing::Test {
    TessalyTest::ShellHarness harness;
    // Noon on 2026-03-14 in Berlin: 89 days after 2025-12-15, 90 after 2025-12-14.
    Support::TimePoint now = *Support::localMidnight("2026-03-14") + std::chrono::hours(12);
    std::unique_ptr<SpecSheetFace> face;

    SpecSheetFaceView() {
        auto sheet = harness.model().specSheet.get();
        sheet.title = "Spec Sheet — you";
        sheet.rows = {row("fresh", "2025-12-15"), row("old", "2025-12-14"), row("never", "")};
        sheet.rows[1].integratedLUFS.reset();
        sheet.rows[1].headroomDBTP = -3.0;
        sheet.rows[1].sampleRate = 44100;
        harness.model().specSheet = sheet;
        face = std::make_unique<SpecSheetFace>(harness.model(), [this] { return now; });
    }
};

TEST_F(SpecSheetFaceView, ColumnsAndStalenessAt89And90Days) {
    EXPECT_EQ(SpecSheetFace::columns(),
              (QStringList{"Target", "Kind", "Format", "LUFS", "TP / headroom", "Verified", "Notes", ""}));
    auto* table = face->table();
    ASSERT_EQ(table->rowCount(), 3);
    const QStringList fresh{"Target fresh", "platform", "WAV 48k/24", "-14 ± 1.0", "≤ -1 dBTP", "2025-12-15"};
    for (int column = 0; column < fresh.size(); ++column)
        EXPECT_EQ(cellText(table, 0, column), fresh[column]);
    EXPECT_EQ(cellColour(table, 0, 0), "");
    EXPECT_EQ(cellColour(table, 0, 5), "palette(dark)");

    EXPECT_EQ(cellText(table, 1, 2), "WAV 44.1k/24");
    EXPECT_EQ(cellText(table, 1, 3), "—");
    EXPECT_EQ(cellText(table, 1, 4), "≤ -3 (headroom)");
    EXPECT_EQ(cellColour(table, 1, 0), "#d93025");
    EXPECT_EQ(cellColour(table, 1, 5), "#d93025");
    EXPECT_EQ(cellText(table, 2, 5), "never");
    EXPECT_EQ(cellColour(table, 2, 5), "#d93025");
}

TEST_F(SpecSheetFaceView, ALongTargetAndLongNotesAreCutVisiblyAndWholeInTheirTooltips) {
    auto sheet = harness.model().specSheet.get();
    sheet.rows[0].target = "Apple Music (Apple Digital Masters, lossless and spatial audio catalogue)";
    sheet.rows[0].notes = "Checked against the delivery portal's own help page; the platform normalises "
                          "to -16 LUFS on some devices, so keep the true peak under -1 dBTP even for quiet "
                          "masters, and send a version without the limiter when the label asks.";
    harness.model().specSheet = sheet;
    face->resize(1000, 500);
    face->show();
    harness.draw();
    QApplication::processEvents();
    auto* table = face->table();
    auto* target = qobject_cast<QLabel*>(table->cellWidget(0, 0));
    ASSERT_TRUE(target);
    const QString whole = QString::fromStdString(sheet.rows[0].target);
    EXPECT_TRUE(target->text().contains(QChar(0x2026))) << target->text().toStdString();
    EXPECT_LE(target->fontMetrics().horizontalAdvance(target->text()), target->contentsRect().width());
    EXPECT_EQ(TessalyTest::shownToolTip(target->toolTip()), whole);

    auto* notes = qobject_cast<QLabel*>(table->cellWidget(0, 6));
    ASSERT_TRUE(notes);
    EXPECT_EQ(TessalyTest::shownToolTip(notes->toolTip()), QString::fromStdString(sheet.rows[0].notes));
    // The first line starts at the top of the cell, not cut by it.
    EXPECT_TRUE(notes->alignment().testFlag(Qt::AlignTop));
}

TEST_F(SpecSheetFaceView, MarkCheckedDatesTheRowToday) {
    face->rowButton(2, "Mark checked")->click();
    harness.settle();
    harness.draw();
    EXPECT_EQ(harness.model().specSheet.get().rows[2].lastVerified, "2026-03-14");
    EXPECT_EQ(cellText(face->table(), 2, 5), "2026-03-14");
    EXPECT_EQ(cellColour(face->table(), 2, 0), "");
}

TEST_F(SpecSheetFaceView, SavingANewRowTwiceUpsertsItAndCancelChangesNothing) {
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
    EXPECT_EQ(face->table()->rowCount(), 4);

    const auto before = harness.model().specSheet.get();
    face->rowButton(0, "Edit")->click();
    auto* target = face->editor()->findChildren<QLineEdit*>()[1];
    QTest::keyClicks(target, " changed");
    editorButton(face->editor(), "Cancel")->click();
    harness.settle();
    EXPECT_EQ(harness.model().specSheet.get(), before);
}

TEST_F(SpecSheetFaceView, AWorkspaceErrorShowsInTheHeader) {
    EXPECT_TRUE(face->cloudError()->isHidden());
    harness.model().cloudError = "the workspace refused the sheet";
    harness.draw();
    EXPECT_FALSE(face->cloudError()->isHidden());
    EXPECT_EQ(face->cloudError()->text(), "the workspace refused the sheet");
}

TEST_F(SpecSheetFaceView, AWorkspaceCopyThatLostRowsIsAskedAboutUntilAnswered) {
    EXPECT_TRUE(face->question()->isHidden());
    const std::string text = "the workspace's Spec Sheet \"<b>Spec Sheet</b>\" no longer reads as a sheet";
    for (QPushButton* answer : {face->keepLocalButton(), face->takeWorkspaceButton()}) {
        SCOPED_TRACE(answer->text().toStdString());
        harness.model().specSheetQuestion = TessalyModel::AppModel::SpecSheetQuestion{text, {}};
        harness.draw();
        EXPECT_FALSE(face->question()->isHidden());
        EXPECT_EQ(face->questionText()->text().toStdString(), text);
        EXPECT_EQ(face->questionText()->textFormat(), Qt::PlainText);
        QTest::mouseClick(answer, Qt::LeftButton);
        harness.draw();
        EXPECT_FALSE(harness.model().specSheetQuestion.get()) << "answered";
        EXPECT_TRUE(face->question()->isHidden());
    }
}

} // namespace
