/*
 * Opens SpecRowEditor on a row, works its fields as a user would, and checks the row that comes
 * out of it. Fields are found by accessible name and buttons by title, so these texts are part of
 * what the tests fix. Save must emit saved() once with the edited copy, Cancel must emit nothing,
 * and values that the pickers do not offer must survive.
 */
#include "Tessaly/app/faces/SpecRowEditor.hpp"

#include "Tessaly/app/widgets/OptionalNumberField.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using TessalyApp::OptionalNumberField;
using TessalyApp::SpecRowEditor;
using TessalyCore::SpecRow;

// The label must match the accessible name exactly, and the widget class must fit as well. A miss
// is recorded as a failure naming the label and gives null, so a renamed field is reported by
// name.
template <class Widget> Widget* field(const SpecRowEditor& editor, const QString& label) {
    for (auto* widget : editor.findChildren<Widget*>())
        if (widget->accessibleName() == label) return widget;
    ADD_FAILURE() << "no field " << label.toStdString();
    return nullptr;
}

QPushButton* button(const SpecRowEditor& editor, const QString& title) {
    for (auto* widget : editor.findChildren<QPushButton*>())
        if (widget->text() == title) return widget;
    ADD_FAILURE() << "no button " << title.toStdString();
    return nullptr;
}

// Starts from the editor's defaults and replaces some of them, so the true peak limit of -1.0 from
// newRow() is still set. The first test needs it there in order to clear it.
SpecRow broadcast() {
    auto row = SpecRowEditor::newRow();
    row.id = "ebu";
    row.target = "EBU R128";
    row.kind = "broadcast";
    row.channels = 6;
    row.integratedLUFS = -23.0;
    return row;
}

TEST(SpecRowEditor, SaveHandsOnTheEditedCopyWithItsUntouchedChannels) {
    SpecRowEditor editor(broadcast());
    QSignalSpy saved(&editor, &SpecRowEditor::saved);
    EXPECT_EQ(field<OptionalNumberField>(editor, "Integrated LUFS")->text(), "-23.0");
    EXPECT_EQ(field<OptionalNumberField>(editor, "Headroom dBTP (limiter-off rows)")->text(), "");

    auto* target = field<QLineEdit>(editor, "Target");
    // Selecting the old text first makes the typed text replace it instead of being inserted into
    // it.
    target->selectAll();
    QTest::keyClicks(target, "ATSC A/85");
    auto* loudness = field<OptionalNumberField>(editor, "Integrated LUFS");
    loudness->selectAll();
    QTest::keyClicks(loudness, "-24");
    auto* peak = field<OptionalNumberField>(editor, "True peak max dBTP");
    peak->selectAll();
    QTest::keyClicks(peak, "inf"); // no number JSON can hold: the field counts as empty
    auto* bits = field<QComboBox>(editor, "Bit depth");
    bits->setCurrentIndex(0);
    // Setting the index from code does not count as a choice in a QComboBox, so activated() is
    // sent by hand. Index 0 stands for 16 bits, as the expected row shows.
    Q_EMIT bits->activated(0);

    button(editor, "Save")->click();
    ASSERT_EQ(saved.count(), 1);
    // The expected row is built afresh with just the four edits applied. Comparing whole rows then
    // also catches a value that the editor dropped on the way, such as the 6 channels.
    auto expected = broadcast();
    expected.target = "ATSC A/85";
    expected.integratedLUFS = -24.0;
    expected.truePeakMaxDBTP = std::nullopt;
    expected.bitDepth = 16;
    EXPECT_EQ(saved.first().at(0).value<SpecRow>(), expected);
    EXPECT_EQ(editor.result(), QDialog::Accepted);
}

TEST(SpecRowEditor, CancelHandsOnNothing) {
    SpecRowEditor editor(broadcast());
    QSignalSpy saved(&editor, &SpecRowEditor::saved);
    // Something is typed first, so that there is an edit for Cancel to discard.
    QTest::keyClicks(field<QLineEdit>(editor, "Id (slug)"), "-changed");
    button(editor, "Cancel")->click();
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(editor.result(), QDialog::Rejected);
}

TEST(SpecRowEditor, AValueOutsideThePickersChoicesShowsNoneAndIsKept) {
    auto row = broadcast();
    // Neither "podcast" nor 22050 is among the choices, so both pickers stand at -1. Reading the
    // row back from the pickers alone would lose these values; the last check requires row() to
    // equal the input.
    row.kind = "podcast";
    row.sampleRate = 22050;
    SpecRowEditor editor(row);
    EXPECT_EQ(field<QComboBox>(editor, "Kind")->currentIndex(), -1);
    EXPECT_EQ(field<QComboBox>(editor, "Sample rate")->currentIndex(), -1);
    EXPECT_EQ(field<QComboBox>(editor, "File")->currentText(), "WAV");
    EXPECT_EQ(editor.row(), row);
}

TEST(SpecRowEditor, ANewRowStartsFromTheDefaults) {
    const auto row = SpecRowEditor::newRow();
    // The id is the same for each new row. Saving a second new row therefore replaces the first in
    // the sheet, as the sheet is keyed by id.
    EXPECT_EQ(row.id, "new-row");
    EXPECT_EQ(row.target, "New target");
    EXPECT_EQ(row.kind, "client");
    EXPECT_EQ(row.integratedLUFS, std::nullopt);
    EXPECT_EQ(row.toleranceLU, 1.0);
    EXPECT_EQ(row.truePeakMaxDBTP, -1.0);
    EXPECT_EQ(row.headroomDBTP, std::nullopt);
    EXPECT_EQ(row.lastVerified, "");
}

} // namespace
