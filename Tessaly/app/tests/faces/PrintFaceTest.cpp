/*
 * Drives a PrintFace through an application model and checks what its widgets show and what they
 * write back. A test sets fields of the harness's model, calls harness.draw() so that the face
 * takes up the change, then reads rows, buttons and labels through the face's accessors. Clicks
 * and key presses run the other way, and their effect is read from the model or from the face. The
 * clock and the folder chooser are handed in as functions, so no test depends on today's date or
 * opens a dialog. Tests that measure geometry or send keys show the face first and let layout or
 * window activation finish.
 */
#include "Tessaly/app/faces/PrintFace.hpp"

#include "Tessaly/app/testing/LineRows.hpp"
#include "Tessaly/app/testing/ShellHarness.hpp"
#include "Tessaly/app/widgets/ElidedLabel.hpp"
#include "Tessaly/app/windows/Style.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using TessalyApp::PrintFace;
using TessalyCore::PrintList;
using TessalyCore::PrintVersion;
using TessalyCore::SpecRow;

// Fields without a parameter, such as mutes and limiterOff, keep their defaults until the caller
// sets them.
PrintVersion version(std::string name, std::string source, std::string spec, bool enabled = true) {
    PrintVersion result;
    result.name = std::move(name);
    result.source = std::move(source);
    result.spec = std::move(spec);
    result.enabled = enabled;
    return result;
}

// Tolerance and bit depth stay at their defaults, yet the spec lines built from these rows read
// "/24" and "± 1.0". An empty lastVerified makes a row that was never checked.
SpecRow row(std::string id, std::int64_t rate, std::string lastVerified) {
    SpecRow result;
    result.id = std::move(id);
    result.target = "Streaming";
    result.sampleRate = rate;
    result.integratedLUFS = -14.0;
    result.truePeakMaxDBTP = -1.0;
    result.lastVerified = std::move(lastVerified);
    return result;
}

// Each test gets a new fixture, so switches and model changes don't carry over to the next. Both
// lists have a version named master but with different specs, tv names a spec that has no row, and
// mastering starts switched off with its limiter off. The tests rely on these differences.
struct PrintFaceView : ::testing::Test {
    TessalyTest::ShellHarness harness;
    // Declared after the harness because members are destroyed in reverse order: the face goes
    // first, while the model it was given still exists.
    std::unique_ptr<PrintFace> face;

    PrintFaceView() {
        auto& model = harness.model();
        auto instrumental = version("instrumental", "Inst Bus", "s48");
        instrumental.mutes = {"Lead Vox", "BGV"};
        auto mastering = version("mastering", "Print Bus", "s441", false);
        mastering.limiterOff = true;
        model.printLists = std::vector<PrintList>{
            PrintList{.name = "Full",
                      .versions = {version("master", "Print Bus", "s48"), instrumental, mastering,
                                   version("tv", "TV Bus", "gone")}},
            PrintList{.name = "Single", .versions = {version("master", "Print Bus", "s45")}}};
        model.selectedList = "nothing by that name";
        // `auto` makes a copy here, so the edited sheet has to be assigned back before the model
        // has the new rows.
        auto sheet = model.specSheet.get();
        // The harness's clock reads 2026-03-14.
        sheet.rows = {row("s48", 48000, "2026-03-01"), row("s441", 44100, ""),
                      row("s45", 45000, "2026-03-01")};
        model.specSheet = sheet;
        // The first function takes the place of the folder dialog and picks the same folder each
        // time. The second is the fixed clock, which keeps the age of each lastVerified date
        // constant.
        face = std::make_unique<PrintFace>(
            model, [] { return std::optional<QString>("/out/chosen"); }, TessalyModelTest::fixedNow);
    }

    QStringList names() const {
        QStringList result;
        for (const auto& each : face->versionRows())
            result << each.name->text();
        return result;
    }
};

// The face isn't shown here, so isVisible() would be false for every widget in it;
// isVisibleTo(face) tells whether one would appear if the face did. Specs checked on 2026-03-01
// are 13 days old and carry no reminder. The mastering spec has no date, so its line ends in the
// reminder and takes the warning colour.
TEST_F(PrintFaceView, RowsShowSourcesSpecLinesAndMissingBuses) {
    // TV Bus is left out of the session, which is what makes the last row warn.
    harness.connect({"Print Bus", "Inst Bus"});
    harness.draw();
    // No list is named like the selection: the first list is current.
    EXPECT_EQ(names(), (QStringList{"master", "instrumental", "mastering", "tv"}));
    const auto& rows = face->versionRows();
    EXPECT_EQ(rows[0].spec->text(), "Streaming · 48 k/24 · -14 LUFS ± 1.0 · TP ≤ -1");
    EXPECT_EQ(rows[0].spec->property("textColour").toString(), "palette(dark)");
    EXPECT_EQ(rows[1].sources->text(), "Inst Bus · mute Lead Vox, BGV");
    EXPECT_FALSE(rows[1].tag->isVisibleTo(face.get()));
    EXPECT_TRUE(rows[2].tag->isVisibleTo(face.get()));
    // The limiter is off and spec s441 has no headroom, hence the question mark where a number
    // would stand.
    EXPECT_EQ(rows[2].spec->text(), "Streaming · 44.1 k/24 · headroom ≤ ? dBTP · verify — never checked");
    EXPECT_EQ(rows[2].spec->property("textColour").toString(), "#d93025");
    // A version whose spec id matches no row still gets its place on the face, with that id named.
    EXPECT_EQ(rows[3].spec->text(), "no Spec row gone");
    EXPECT_EQ(rows[3].bus->text(), "bus TV Bus is not in the session");
    EXPECT_TRUE(rows[3].bus->isVisibleTo(face.get()));
    EXPECT_FALSE(rows[0].bus->isVisibleTo(face.get()));

    harness.model().selectedList = "Single";
    harness.draw();
    // Read anew after the switch, since the first row now belongs to the other list, where master
    // uses s45: 45000 Hz gives 45 k.
    EXPECT_EQ(face->versionRows()[0].spec->text(), "Streaming · 45 k/24 · -14 LUFS ± 1.0 · TP ≤ -1");
}

// A switch is remembered by version name and overrides the list's enabled flag. With master off,
// Single has nothing to print, as its only version has that name. Back in Full both clicks still
// hold: master is out and mastering is in, in the order of the list, not of the clicks.
TEST_F(PrintFaceView, SwitchesOverrideTheListForThisFaceAndRunTakesTheSwitchedOnVersions) {
    auto namesOf = [](const std::vector<PrintVersion>& versions) {
        std::vector<std::string> result;
        for (const auto& each : versions)
            result.push_back(each.name);
        return result;
    };
    // tv is included although its spec has no row: at this point the enabled flag alone decides.
    EXPECT_EQ(namesOf(face->versionsToPrint()), (std::vector<std::string>{"master", "instrumental", "tv"}));
    face->versionRows()[0].toggle->click(); // master off
    face->versionRows()[2].toggle->click(); // mastering on
    harness.model().selectedList = "Single";
    harness.draw();
    EXPECT_FALSE(face->versionRows()[0].toggle->isChecked())
        << "an override holds for the name in every list";
    EXPECT_TRUE(face->versionsToPrint().empty());
    harness.model().selectedList = "Full";
    harness.draw();
    EXPECT_EQ(namesOf(face->versionsToPrint()),
              (std::vector<std::string>{"instrumental", "mastering", "tv"}));
    EXPECT_EQ(harness.model().printLists.get()[0].versions[0].enabled, true)
        << "the list itself is untouched";
}

// Run needs a connection and no running print, and Cancel appears while printing. isHidden() suits
// a face that was never shown, because it reports whether the button itself was hidden, whatever
// the state of its parent.
TEST_F(PrintFaceView, RunAndCancelFollowTheConnectionAndTheRunningPrint) {
    EXPECT_FALSE(face->runButton()->isEnabled());
    EXPECT_TRUE(face->cancelButton()->isHidden());
    harness.connect();
    EXPECT_TRUE(face->runButton()->isEnabled());
    EXPECT_EQ(face->runButton()->text(), "Run");
    harness.model().isPrinting = true;
    harness.draw();
    EXPECT_FALSE(face->runButton()->isEnabled());
    EXPECT_EQ(face->runButton()->text(), "Printing…");
    EXPECT_FALSE(face->cancelButton()->isHidden());
}

// Return pressed on a switch has to reach Run, but a Return that picks a list mustn't. The first
// press raises the counter to 1 and so proves that it counts; the later checks then expect it to
// stay there.
TEST_F(PrintFaceView, ReturnInTheListChooserPicksTheListAndStartsNoPrint) {
    harness.connect();
    int runs = 0;
    QObject::connect(face->runButton(), &QPushButton::clicked, [&runs] { ++runs; });
    face->show();
    face->activateWindow();
    // Keyboard focus needs an active window, and the window system activates it asynchronously.
    // The assert ends the test if that never happens, since the key checks would then mean
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(face.get()));
    auto* toggle = face->versionRows()[0].toggle;
    toggle->setFocus();
    QTest::keyClick(toggle, Qt::Key_Return);
    EXPECT_EQ(runs, 1) << "elsewhere in the face Return presses Run";

    auto* chooser = face->listPicker();
    chooser->setFocus();
    // Down moves the closed chooser from Full to the next entry, and the model has the new name at
    // once, with no draw() in between.
    QTest::keyClick(chooser, Qt::Key_Down);
    EXPECT_EQ(harness.model().selectedList.get(), "Single");
    QTest::keyClick(chooser, Qt::Key_Return);
    EXPECT_EQ(runs, 1) << "Return on the chooser";

    chooser->showPopup();
    auto* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    // Keys have to go to the widget inside the popup that handles them. If nothing in it has the
    // focus, the popup itself takes them.
    QWidget* list = popup->focusWidget() ? popup->focusWidget() : popup;
    // Up moves the highlight from Single back to Full, and Return accepts it.
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    harness.draw();
    EXPECT_EQ(harness.model().selectedList.get(), "Full");
    EXPECT_EQ(runs, 1) << "Return in the chooser's open list";
}

// A redraw while the list is open must neither close it nor move the highlight back to the model's
// choice. Up highlights Full while the model still says Single, so a chooser reset by the redraw
// would make the final Return pick Single.
TEST_F(PrintFaceView, APrintEndingWhileTheChoosersListIsOpenKeepsWhatIsHighlighted) {
    harness.connect();
    harness.model().isPrinting = true;
    harness.model().selectedList = "Single";
    harness.draw();
    face->show();
    face->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(face.get()));
    auto* chooser = face->listPicker();
    chooser->showPopup();
    auto* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QWidget* list = popup->focusWidget() ? popup->focusWidget() : popup;
    QTest::keyClick(list, Qt::Key_Up);
    // The print ends and the connection is read again while the list is open.
    harness.model().isPrinting = false;
    harness.connect({"Print Bus"});
    harness.draw();
    // An assert and not an expectation, because `list` belongs to this popup and the next key
    // press needs it to be still there.
    ASSERT_EQ(QApplication::activePopupWidget(), popup) << "the list stays open";
    QTest::keyClick(list, Qt::Key_Return);
    harness.draw();
    EXPECT_EQ(harness.model().selectedList.get(), "Full");
}

// The change button writes the chosen folder into the project. Without a project the click leaves
// the model without one instead of creating one to hold the folder. fullText() is compared because
// the visible text may be shortened to fit.
TEST_F(PrintFaceView, TheOutputFolderIsTheProjectsOrTheDeliveryRoot) {
    harness.model().setDefaultDeliveryRoot("/music/Tessaly");
    harness.model().project = std::nullopt;
    harness.draw();
    EXPECT_EQ(face->output()->fullText(), "/music/Tessaly");
    face->changeButton()->click(); // without a project nothing keeps the choice
    EXPECT_FALSE(harness.model().project.get());

    harness.model().project = TessalyModel::AppModel::Project{.title = "Song", .outputFolder = "/out/song"};
    harness.draw();
    EXPECT_EQ(face->output()->fullText(), "/out/song");
    face->changeButton()->click();
    harness.draw();
    EXPECT_EQ(harness.model().project.get()->outputFolder, "/out/chosen");
    EXPECT_EQ(face->output()->fullText(), "/out/chosen");
}

// The retry button exists only for a failed receipt that has a suggested gain. For a pass, and for
// a failure without a suggestion, the row's pointer is null and has to be tested before use.
TEST_F(PrintFaceView, FailedReceiptsOfferTheTrimAndTheTaskListFollowsTheEvents) {
    EXPECT_TRUE(face->receiptRows().empty());
    TessalyCore::PrintRun run;
    // `passed` keeps its default verdict, which counts as a pass.
    TessalyCore::PrintReceipt passed, quiet, clipped;
    passed.file = "Song - master.wav";
    quiet.file = "Song - instrumental.wav";
    quiet.source = "Inst Bus";
    quiet.version = "instrumental";
    quiet.verdict = {.pass = false, .reasons = {"too quiet"}, .suggestedGainDB = 1.46};
    clipped.file = "Song - tv.wav";
    clipped.verdict = {.pass = false, .reasons = {"true peak over"}};
    // The receipts are copied into the run here, so the three variables have to be filled in
    // before this line.
    run.receipts = {passed, quiet, clipped};
    harness.model().currentRun = run;
    harness.model().events = std::vector<std::string>{"started master", "done: 1 passed, 2 failed"};
    harness.draw();

    const auto& rows = face->receiptRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].passed);
    EXPECT_EQ(rows[0].retry, nullptr);
    EXPECT_EQ(rows[2].retry, nullptr) << "no suggested gain, no button";
    ASSERT_NE(rows[1].retry, nullptr);
    // The button prints nothing: it says how to get the print right.
    EXPECT_EQ(rows[1].retry->text(), "How to print at +1.5 dB");
    rows[1].retry->click();
    // Source and version in the message come from the receipt, and 1.46 is rounded as on the
    // button.
    EXPECT_EQ(harness.model().toast.get(),
              "Set the Inst Bus trim to +1.5 dB in Pro Tools, then Run again for "
              "instrumental (PTSL has no fader command at 2025.10).");
    EXPECT_FALSE(harness.model().isPrinting.get());
    // One item for each event. Nothing is printing, so no waiting line is added.
    ASSERT_EQ(face->taskList()->count(), 2);
    EXPECT_EQ(face->taskList()->item(1)->text(), "done: 1 passed, 2 failed");
}

// During a print the rows come from printReceipts, otherwise from currentRun. currentRun keeps the
// last run's receipts through the whole test, so a face that went on reading it would show the
// "Last - ..." rows in the steps below.
TEST_F(PrintFaceView, WhileANewPrintRunsTheReceiptsAreItsOwnAsTheyComeNeverTheLastRuns) {
    auto& model = harness.model();
    const auto receipt = [](const std::string& file, bool pass) {
        TessalyCore::PrintReceipt made;
        made.file = file;
        made.verdict.pass = pass;
        return made;
    };
    // Turns the rows into texts such as "Last - tv.wav passed", so that order, file and verdict
    // are compared in one go.
    const auto files = [&] {
        std::vector<std::string> shown;
        for (const auto& row : face->receiptRows())
            shown.push_back(row.file.toStdString() + (row.passed ? " passed" : " failed"));
        return shown;
    };
    TessalyCore::PrintRun last;
    last.receipts = {receipt("Last - master.wav", false), receipt("Last - tv.wav", true)};
    model.currentRun = last;
    model.printReceipts = last.receipts;
    harness.draw();
    EXPECT_EQ(files(), (std::vector<std::string>{"Last - master.wav failed", "Last - tv.wav passed"}));
    EXPECT_TRUE(face->receiptNote()->isHidden());

    struct Step {
        const char* name;
        std::vector<TessalyCore::PrintReceipt> measured;
        std::vector<std::string> shown;
    };
    const Step steps[] = {
        {"started, nothing measured", {}, {}},
        {"the first print measured", {receipt("New - master.wav", true)}, {"New - master.wav passed"}},
        {"the second",
         {receipt("New - master.wav", true), receipt("New - tv.wav", false)},
         {"New - master.wav passed", "New - tv.wav failed"}},
    };
    model.isPrinting = true;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Replaces the whole list and appends nothing; the first step clears the last run's
        // receipts this way.
        model.printReceipts = step.measured;
        harness.draw();
        EXPECT_EQ(files(), step.shown);
        // The note takes the place of the rows: shown while there are none, hidden from the first
        // one on.
        EXPECT_EQ(face->receiptNote()->isHidden(), !step.shown.empty());
    }
    // Emptied while still printing, which brings the note back so that its text can be read.
    model.printReceipts = std::vector<TessalyCore::PrintReceipt>{};
    harness.draw();
    EXPECT_EQ(face->receiptNote()->text(),
              "No receipt of this print yet: each one appears here once its print is measured.");
}

// A waiting line follows the events while the version started last has neither a bounced nor a
// failed line. Here master has bounced, so the wait is for tv. Time runs from when the face first
// saw tv start, by the clock it was given: 75 s gives 1:15, and 3600 more make 3675 s, shown as
// 1:01:15.
TEST_F(PrintFaceView, ABounceTheDAWHasNotFinishedShowsTheTimeWaitedUntilItsFilesCome) {
    auto& model = harness.model();
    Support::TimePoint clock = TessalyModelTest::fixedNow();
    // A second face on the same model, since the fixture's own has a fixed clock. The lambda reads
    // `clock` by reference, so changing the variable moves this face's time. `clock` is declared
    // first and therefore outlives the face.
    PrintFace ticking(model, {}, [&clock] { return clock; });
    const auto lastLine = [&] {
        return ticking.taskList()->lineText(ticking.taskList()->count() - 1).toStdString();
    };
    model.isPrinting = true;
    model.events = std::vector<std::string>{"\u25B6 master", "  bounced master: Song - master.wav",
                                            "  \u2713 Song - master.wav \u2014 passed", "\u25B6 tv"};
    harness.draw();
    // Four events and the waiting line.
    ASSERT_EQ(ticking.taskList()->count(), 5);
    EXPECT_EQ(lastLine(), "  0:00 waiting for the DAW to finish the bounce");
    EXPECT_TRUE(ticking.bounceTimer()->isActive());
    EXPECT_EQ(ticking.bounceTimer()->interval(), 1000);

    clock += std::chrono::seconds(75);
    // Called directly in place of a timer tick, so the test doesn't have to wait for real seconds
    // to pass.
    ticking.showBounceWait();
    EXPECT_EQ(lastLine(), "  1:15 waiting for the DAW to finish the bounce");
    // Another line of the same version keeps the time it started.
    model.events = std::vector<std::string>{"\u25B6 master", "  bounced master: Song - master.wav",
                                            "  \u2713 Song - master.wav \u2014 passed", "\u25B6 tv",
                                            "  muted Kick"};
    harness.draw();
    clock += std::chrono::seconds(3600);
    ticking.showBounceWait();
    EXPECT_EQ(lastLine(), "  1:01:15 waiting for the DAW to finish the bounce");

    struct Case {
        const char* what;
        std::vector<std::string> events;
        bool printing;
    };
    // Three ways out of the wait: a bounced line for the version, a failed line for it, or the
    // print ending while the events stay the same.
    const Case ended[] = {
        {"bounced", {"\u25B6 tv", "  bounced tv: Song - tv.wav"}, true},
        {"failed", {"\u25B6 tv", "  \u2717 tv: export timed out"}, true},
        {"print over", {"\u25B6 tv"}, false},
    };
    for (const Case& c : ended) {
        SCOPED_TRACE(c.what);
        // Each case first brings the wait back. The assert below confirms it, because a timer that
        // had never started would otherwise pass for one that was stopped.
        model.isPrinting = true;
        model.events = std::vector<std::string>{"\u25B6 tv"};
        harness.draw();
        ASSERT_TRUE(ticking.bounceTimer()->isActive());
        model.events = c.events;
        model.isPrinting = c.printing;
        harness.draw();
        // The count equals that of the events, so the waiting line is gone and not merely left
        // standing with an old time.
        EXPECT_EQ(ticking.taskList()->count(), static_cast<int>(c.events.size()));
        EXPECT_EQ(lastLine(), c.events.back());
        EXPECT_FALSE(ticking.bounceTimer()->isActive());
    }
}

// Only the failed line gets a label of its own, set on its item; the other lines are drawn by the
// list and have no item widget. Plain text keeps characters in the reason from being read as
// markup.
TEST_F(PrintFaceView, AFailedLineInTheTaskListWrapsSoItsWholeReasonIsRead) {
    const std::string failed = "  \u2717 Instrumental: failed: SetTrackMuteState: Pro Tools stopped answering within "
                               "the answer limit of 30 s; the session's mutes are as the engineer left them";
    harness.model().events = std::vector<std::string>{"\u25B6 Instrumental", failed, "done: 0 passed, 1 failed"};
    face->resize(900, 500);
    face->show();
    harness.draw();
    harness.draw();

    auto* tasks = face->taskList();
    ASSERT_EQ(tasks->count(), 3);
    EXPECT_EQ(tasks->lineText(1).toStdString(), failed);
    auto* label = qobject_cast<QLabel*>(tasks->itemWidget(tasks->item(1)));
    ASSERT_NE(label, nullptr) << "drawn as a wrapped line";
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(tasks->itemWidget(tasks->item(0)), nullptr) << "the other lines stay one line each";
    const QRect row = tasks->visualItemRect(tasks->item(1));
    // The viewport's width is used, not the list's, because a frame and a vertical scroll bar
    // would take room away from the lines.
    const int inside = tasks->viewport()->width();
    EXPECT_LT(row.right(), inside);
    EXPECT_GE(row.height(), label->heightForWidth(inside)) << "no line of it cut off";
    EXPECT_GE(label->heightForWidth(inside), 2 * label->fontMetrics().height()) << "wrapped";
    // A maximum of 0 means there is nothing to scroll to sideways.
    EXPECT_EQ(tasks->horizontalScrollBar()->maximum(), 0);
}

// Two ways of shortening are at work. Task lines lose their end, while the receipt's file name
// loses its middle, so that the song and the extension both stay in view.
TEST_F(PrintFaceView, LongTaskLinesAndReceiptFilesStayInsideTheRightPaneWithTheWholeTextInTheirTooltips) {
    const std::string file = "Nightdrive (Mira Vale) - Master - No Limiter - 48k24 - NO LIMITER - final.wav";
    TessalyCore::PrintRun run;
    TessalyCore::PrintReceipt receipt;
    receipt.file = file;
    run.receipts = {receipt};
    harness.model().currentRun = run;
    harness.model().printReceipts = run.receipts; // measured in the running print
    harness.model().isPrinting = true;
    harness.model().events = std::vector<std::string>{
        "\u25B6 Master - No Limiter", "  bounced Master - No Limiter: " + file,
        "  \u2713 " + file + " \u2014 -14.0 LUFS · -9.1 dBTP · 48000 Hz/24-bit · 6.0 s", "\u25B6 tv"};
    face->resize(900, 500);
    face->show();
    harness.draw();
    harness.draw(); // rows made while the face is shown are laid out on the next turn

    auto* tasks = face->taskList();
    ASSERT_EQ(tasks->count(), 5) << "the events and the waiting line";
    EXPECT_EQ(tasks->textElideMode(), Qt::ElideRight);
    // These two rows hold the long file name. Without this check, the fitting test below could
    // pass on lines that were short anyway.
    for (const int row : {1, 2}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(TessalyTest::isTooLongForItsRow(*tasks, row));
    }
    for (int row = 0; row < tasks->count(); ++row)
        EXPECT_TRUE(TessalyTest::fitsTheList(*tasks, row));
    EXPECT_EQ(TessalyTest::shownToolTip(tasks->item(4)->toolTip()),
              "  0:00 waiting for the DAW to finish the bounce")
        << "follows its ticking line";

    // The receipt's file keeps its start and its ending; the column stays as wide as the pane.
    const QString whole = QString::fromStdString("\u2714 " + file);
    QLabel* fileLine = nullptr;
    // A shortened label no longer has the whole text, so the tooltip is searched as well. If
    // several labels match, the last one found is kept.
    for (auto* label : face->findChildren<QLabel*>())
        if (label->text() == whole || TessalyTest::shownToolTip(label->toolTip()) == whole) fileLine = label;
    ASSERT_NE(fileLine, nullptr);
    const QString shown = fileLine->text();
    EXPECT_EQ(TessalyTest::shownToolTip(fileLine->toolTip()), whole);
    // U+2026 is the ellipsis that marks where text was left out.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("\u2714 Nightdrive")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(".wav")) << shown.toStdString();
    EXPECT_LE(fileLine->fontMetrics().horizontalAdvance(shown), fileLine->width());
    // The label's right edge has to lie within the face too: a label stretched beyond its pane
    // would still pass the check that its text fits the label.
    EXPECT_LE(fileLine->mapTo(face.get(), QPoint(fileLine->width(), 0)).x(), face->width());
}

// The message contains <i> as ordinary characters. With PlainText the label shows them as typed,
// where rich text would take them for formatting and alter the path. The model's text has no
// warning sign; the face puts it in front.
TEST_F(PrintFaceView, ASessionHoldingSeveralSongsBuildsIsSaidOverTheVersionsWhileItIsSo) {
    EXPECT_TRUE(face->mixedSessionLine()->isHidden());
    harness.model().mixedSession = std::optional<std::string>("the session holds the tracks of builds from "
                                                               "/stems/<i>A</i> and /stems/B: every print sums them");
    harness.draw();
    const QLabel* line = face->mixedSessionLine();
    EXPECT_FALSE(line->isHidden());
    EXPECT_EQ(line->text(), QString::fromUtf8("\u26A0\uFE0E the session holds the tracks of builds from "
                                              "/stems/<i>A</i> and /stems/B: every print sums them"));
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    EXPECT_EQ(line->property("textColour").toString(), TessalyApp::Style::orange);

    // The line follows the model both ways: emptying the optional hides it again.
    harness.model().mixedSession = std::nullopt;
    harness.draw();
    EXPECT_TRUE(face->mixedSessionLine()->isHidden());
}

// One label for each warning, in the model's order. The <b> in the first one checks that names
// taken from the session aren't read as markup, and the second is a long sentence that has to be
// able to wrap.
TEST_F(PrintFaceView, ThePrintsWarningsStandInOrangeOverTheReceiptsAsPlainText) {
    EXPECT_TRUE(face->warningLines().empty());
    harness.model().printWarnings = std::vector<std::string>{
        "master: also muted in the session: <b>Kick</b>",
        "instrumental: Song - instrumental.wav has the same SHA-256 as Song - master.wav of "
        "master, though their mutes differ: the mutes silenced nothing"};
    harness.draw();
    // This reference is used only up to the next draw(); after that the lines are asked for again.
    const auto& lines = face->warningLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->text(),
              QString::fromUtf8("\u26A0\uFE0E master: also muted in the session: <b>Kick</b>"));
    EXPECT_EQ(lines[0]->textFormat(), Qt::PlainText);
    EXPECT_TRUE(lines[1]->text().endsWith("the mutes silenced nothing"));
    EXPECT_TRUE(lines[1]->wordWrap());
    EXPECT_EQ(lines[1]->property("textColour").toString(), TessalyApp::Style::orange);

    // A new print starts without them.
    harness.model().printWarnings = std::vector<std::string>{};
    harness.draw();
    EXPECT_TRUE(face->warningLines().empty());
}

// Positions are checked by numbers, not by a picture: each warning and row must get the height its
// text needs and end before the next one begins. The widgets sit in different parents, so
// everything is converted to the face's coordinates before it is compared.
TEST_F(PrintFaceView,
       EightReceiptsAndTheirWarningsAtTheSmallestWindowKeepTheirLinesApartAndClearOfTheTaskList) {
    TessalyCore::PrintRun run;
    for (int index = 0; index < 8; ++index) {
        TessalyCore::PrintReceipt receipt;
        receipt.file = fmt::format("Nightdrive - Stem {} - 48k24.wav", index + 1);
        receipt.source = "Stem Bus";
        receipt.version = "Stems";
        receipt.wav.sampleRate = 48000;
        receipt.wav.bitDepth = 24;
        // Against the target of -14.0 this is 5.25 too low, which is the gain the failed receipts
        // below suggest.
        receipt.measurement.integratedLUFS = -19.25;
        receipt.measurement.truePeakDBTP = -3.5;
        receipt.measurement.durationSeconds = 6.0;
        // Every other print failed: its reasons wrap and it offers the trim.
        if (index % 2 == 1)
            receipt.verdict = {.pass = false,
                               .reasons = {"integrated loudness -19.3 LUFS is outside -14.0 LUFS \u00b1 1.0"},
                               .suggestedGainDB = 5.25};
        else
            receipt.verdict.pass = true;
        run.receipts.push_back(receipt);
    }
    harness.model().currentRun = run;
    harness.model().events = std::vector<std::string>{"\u25B6 Stems", "done: 4 passed, 4 failed"};
    std::vector<std::string> warnings;
    // Stems 2, 3 and 4 give three warnings, each compared with stem 1.
    for (int index = 2; index <= 4; ++index)
        warnings.push_back(
            fmt::format("Stems: Nightdrive - Stem {} - 48k24.wav has the same SHA-256 as Nightdrive - "
                        "Stem 1 - 48k24.wav of the same version, though their sources differ: the "
                        "buses printed the same mix",
                        index));
    harness.model().printWarnings = warnings;
    // The face as the project window shows it at its smallest.
    face->resize(900, 500);
    face->show();
    harness.draw();
    // The rows made while the face is shown are laid out by the event loop, and the scroll
    // area follows their layout on the turn after.
    QApplication::processEvents();
    QApplication::processEvents();

    const auto& rows = face->receiptRows();
    ASSERT_EQ(rows.size(), 8u);
    const auto* tasks = face->taskList();
    // mapTo gives the list's top left corner within the face; its size is the same in both
    // coordinate systems.
    const QRect taskArea(tasks->mapTo(face.get(), QPoint(0, 0)), tasks->size());
    const auto top = [&](const QWidget* widget) { return widget->mapTo(face.get(), QPoint(0, 0)).y(); };
    ASSERT_EQ(face->warningLines().size(), 3u);
    for (const auto* line : face->warningLines()) {
        EXPECT_GE(line->height(), line->heightForWidth(line->width()))
            << "a warning cut to fewer lines than it wraps to";
        EXPECT_LT(top(line) + line->height(), top(rows.front().row)) << "a warning runs into the receipts";
    }
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(index);
        const QWidget* row = rows[index].row;
        EXPECT_GE(row->height(), row->minimumSizeHint().height()) << "a row squeezed below its lines' height";
        // The last row has no next one to be compared with.
        if (index + 1 < rows.size()) {
            // top + height - 1 is the row's last line of pixels, so two rows may touch but not
            // share a line.
            EXPECT_LT(top(row) + row->height() - 1, top(rows[index + 1].row)) << "a row runs into the next";
        }
        // What shows of a row stays clear of the task list.
        const QRect shown =
            row->visibleRegion().boundingRect().translated(row->mapTo(face.get(), QPoint(0, 0)));
        // visibleRegion() leaves out what the scroll area clips, so a row that continues below the
        // visible part isn't counted as overlapping. One scrolled wholly out of view has an empty
        // rectangle, which intersects nothing.
        EXPECT_FALSE(shown.intersects(taskArea)) << "a row is drawn over the task list";
    }
    // Two text lines, one for each event, have to remain however much height the receipts ask for.
    EXPECT_GE(tasks->height(), QFontMetrics(tasks->font()).height() * 2)
        << "the task list keeps room for its lines";
}

// The path is cut in the middle: its start and the dated folder at its end stay readable, while
// fullText() and the tooltip keep the whole.
TEST_F(PrintFaceView, ALongOutputPathKeepsBothEndsWhenItDoesNotFit) {
    const std::string folder = "/home/engineer/Music/Tessaly/Clients/Mira Vale/Night Drive/Prints/2026-03-14";
    harness.model().project = TessalyModel::AppModel::Project{.title = "Song", .outputFolder = folder};
    face->resize(820, 600);
    face->show();
    harness.draw();
    const QString shown = face->output()->text();
    EXPECT_EQ(face->output()->fullText().toStdString(), folder);
    EXPECT_EQ(TessalyTest::shownToolTip(face->output()->toolTip()).toStdString(), folder);
    // The two lengths can be compared because the path is plain ASCII, where one byte of the
    // std::string is one QChar.
    EXPECT_LT(shown.size(), static_cast<qsizetype>(folder.size()));
    EXPECT_TRUE(shown.startsWith("/home")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("2026-03-14")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // Measured in pixels with the label's own font, since a number of characters doesn't tell how
    // wide they are drawn.
    EXPECT_LE(face->output()->fontMetrics().horizontalAdvance(shown), face->output()->width());

    face->resize(2000, 600);
    // The sizes are set outright, so the result doesn't depend on how the splitter shares out the
    // added width.
    face->findChild<QSplitter*>()->setSizes({1500, 500});
    harness.draw();
    EXPECT_EQ(face->output()->text().toStdString(), folder) << "with room the whole path shows";
}

} // namespace
