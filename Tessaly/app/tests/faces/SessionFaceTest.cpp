/*
 * Drives SessionFace through a ShellHarness that owns the application model, then reads back what
 * the widgets show. A typical test writes model values such as the plan, inventory or build log,
 * calls draw() so that the face picks them up, and checks texts, colours and geometry. Tests that
 * start a scan or other work call settle() before they look at the result. Tests that measure
 * widths or wrapping first resize and show the face, because the geometry comes from a real
 * layout. Other tests go the opposite way: they click, press keys or drop a folder, and check what
 * the model then holds.
 */
#include "Tessaly/app/faces/SessionFace.hpp"

#include "Tessaly/app/testing/LineRows.hpp"
#include "Tessaly/app/testing/MessageBoxAnswer.hpp"
#include "Tessaly/app/testing/ShellHarness.hpp"
#include "Tessaly/app/widgets/ElidedLabel.hpp"
#include "Tessaly/app/windows/Style.hpp"
#include "support/testing/Eventually.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

namespace {

using TessalyApp::SessionFace;
using TessalyModel::AppModel;

// The count matters only for a buildable plan: planWith(3, true) holds three default tracks, while
// planWith(3, false) is a plan that is present but has no tracks. That keeps "there is a plan" and
// "the plan can be built" apart for the test of the Build button.
TessalyCore::SessionPlan planWith(int tracks, bool buildable) {
    TessalyCore::SessionPlan plan;
    plan.tracks.resize(static_cast<std::size_t>(tracks));
    if (!buildable) plan.tracks.clear();
    return plan;
}

/// The list of the face whose rows include `line`.
QListWidget* listHolding(const QWidget& face, const QString& line) {
    // The match is on the whole text of an item, so a caller must pass the full line and not a
    // part of it. With several lists in the face, the first that holds the line wins, and a line
    // found nowhere gives null.
    for (auto* list : face.findChildren<QListWidget*>())
        if (!list->findItems(line, Qt::MatchExactly).isEmpty()) return list;
    return nullptr;
}

/// A scanned folder of a stem read as `format` and one that is no WAV file, "Odd".
TessalyCore::StemInventory stemsWithAnOddOne(std::string name, std::int32_t rate, std::int32_t bits,
                                             std::int32_t channels) {
    // The readable stem comes first and "Odd" second. Tests rely on this order when they take row
    // 0 and row 1 of the list, or files.back() to replace the problem text. "Odd" keeps an empty
    // format.
    TessalyCore::StemInventory inventory;
    inventory.folder = "/stems/Song";
    TessalyCore::StemFile stem;
    stem.name = std::move(name);
    stem.format = ZuzaridiZid::WAVFormat{};
    stem.format->sampleRate = rate;
    stem.format->bitDepth = bits;
    stem.format->channels = channels;
    TessalyCore::StemFile odd;
    odd.name = "Odd";
    odd.problem = "not a WAV file";
    inventory.files = {stem, odd};
    return inventory;
}

// Four conditions must hold together: a plan, with tracks, no build running, and a connection. The
// cases break them in turn and the last one meets them all, so a condition dropped from the face
// shows up under its own case name.
TEST(SessionFace, BuildIsEnabledOnlyForABuildablePlanWhileConnectedAndIdle) {
    struct Case {
        const char* name;
        bool plan, buildable, building, connected;
        bool enabled;
        const char* title;
    };
    const Case cases[] = {
        {"no plan", false, false, false, true, false, "Build session"},
        {"unbuildable plan", true, false, false, true, false, "Build session"},
        {"not connected", true, true, false, false, false, "Build session"},
        {"building", true, true, true, true, false, "Building…"},
        {"all four hold", true, true, false, true, true, "Build session"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness and face for each case keep a connection or plan of one case out of the
        // next. The face is built before the model is filled, so the values reach it by way of
        // draw().
        TessalyTest::ShellHarness harness;
        SessionFace face(harness.model());
        if (c.connected) harness.connect();
        if (c.plan) harness.model().plan = planWith(3, c.buildable);
        harness.model().isBuilding = c.building;
        harness.draw();
        EXPECT_EQ(face.buildButton()->isEnabled(), c.enabled);
        EXPECT_EQ(face.buildButton()->text().toStdString(), c.title);
        // The placeholder depends on whether a plan exists, not on whether it can be built: the
        // "unbuildable plan" case disables the button and still expects no placeholder.
        EXPECT_EQ(face.showsPlanPlaceholder(), !c.plan);
    }
}

TEST(SessionFace, ShowsTheScannedStemsThePlanAndTheBuildLog) {
    TessalyTest::ShellHarness harness;
    SessionFace face(harness.model());
    EXPECT_TRUE(face.showsStemsPlaceholder());
    EXPECT_TRUE(face.showsPlanPlaceholder());

    harness.model().inventory = stemsWithAnOddOne("Kick", 48000, 24, 1);
    auto plan = planWith(1, true);
    // One track and one empty folder give the counts in the summary line checked below, "1 tracks
    // · 1 folders · 0 VCA · 0 markers". The words stay plural for a count of one.
    plan.folders.resize(1);
    harness.model().plan = plan;
    harness.model().buildLog = std::vector<std::string>{"✗ the DAW refused"};
    harness.draw();

    EXPECT_FALSE(face.showsStemsPlaceholder());
    const auto stems = face.stemTexts();
    // The texts are counted from the end, since the pane may put other lines before the stems. The
    // last three are then the name, its format and the name of the odd stem. The assertion keeps
    // the subtraction from going below index 0.
    ASSERT_GE(stems.size(), 3);
    EXPECT_EQ(stems[stems.size() - 3], "Kick");
    EXPECT_EQ(stems[stems.size() - 2], "48000 · 24-bit · 1ch");
    EXPECT_EQ(stems.back(), "Odd"); // no format: the name alone
    const auto planLines = face.planTexts();
    EXPECT_EQ(planLines.front(), "1 tracks · 1 folders · 0 VCA · 0 markers");
    EXPECT_EQ(planLines[1], "# What Build will do");
    // The log follows the plan's steps, so with a single log line the heading is second from the
    // end and the line itself is last.
    EXPECT_EQ(planLines[planLines.size() - 2], "# Build log");
    EXPECT_EQ(planLines.back(), "✗ the DAW refused");

    // An empty log must take its heading away again, which also shows that a later draw replaces
    // the earlier rows and does not add to them.
    harness.model().buildLog = std::vector<std::string>{};
    harness.draw();
    EXPECT_FALSE(face.planTexts().contains("# Build log"));
}

TEST(SessionFace, ADamagedStemsSummaryLineWrapsInTheStemsPaneInsteadOfLosingItsEnd) {
    TessalyTest::ShellHarness harness;
    SessionFace face(harness.model());
    auto inventory = stemsWithAnOddOne("Kick", 48000, 24, 1);
    // The part that matters, "only 4956 present", stands at the end of the line, so cutting the
    // text on the right would lose it. The label is found below by this part.
    inventory.files.back().problem = "truncated WAV: data chunk declares 3456000 bytes, only 4956 present";
    harness.model().inventory = inventory;
    face.resize(800, 500);
    face.show();
    harness.draw();

    QLabel* warning = nullptr;
    for (auto* label : face.stemsPane()->findChildren<QLabel*>())
        if (label->text().contains("only 4956 present")) warning = label;
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->wordWrap());
    EXPECT_LE(warning->width(), face.stemsPane()->width());
    // Two font heights are the least that a wrapped text can take. A label that had word wrap set
    // but was given the height of one row would pass the check above and fail here.
    EXPECT_GE(warning->height(), 2 * warning->fontMetrics().height()) << "the whole line, over two rows or more";
}

TEST(SessionFace, AStemRowShowsTheFormatAsADimmedCaptionRightOfTheName) {
    TessalyTest::ShellHarness harness;
    SessionFace face(harness.model());
    // The name is long enough to run out of room beside the format at a face width of 800, which
    // forces the cut that the checks below look for.
    const std::string pad = "Ambient Pad Layer with a Long Take Name From the Client Session";
    harness.model().inventory = stemsWithAnOddOne(pad, 96000, 32, 2);
    face.resize(800, 500);
    face.show();
    harness.draw();

    auto* list = face.stemsPane()->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    auto* row = list->itemWidget(list->item(0));
    // The row is drawn by a widget set on the item, with the name and the format as separate
    // labels. Were the row plain item text, itemWidget() would give null here.
    ASSERT_NE(row, nullptr) << "the name and the format are one text";
    auto* name = row->findChild<TessalyApp::ElidedLabel*>();
    ASSERT_NE(name, nullptr);
    QLabel* format = nullptr;
    for (auto* label : row->findChildren<QLabel*>())
        if (label->text() == "96000 · 32-bit · 2ch") format = label;
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(name->fullText().toStdString(), pad);
    EXPECT_LT(format->font().pointSizeF(), name->font().pointSizeF()) << "the caption font";
    EXPECT_EQ(format->property("textColour").toString(), TessalyApp::Style::dimmed);
    // Right-aligned at the row's end; the long name gives way in its middle, whole in its tooltip.
    EXPECT_GE(format->geometry().left(), name->geometry().right());
    // The format may end at most 12 pixels before the right edge of the row, which leaves space
    // for a margin while still telling right alignment from a label that merely follows the name.
    EXPECT_GE(format->geometry().right(), row->width() - 12);
    EXPECT_LE(row->width(), list->viewport()->width());
    // fullText() keeps the whole name while text() is what fits, so the ellipsis is looked for in
    // text() only. Starting with "Ambient" shows that the cut spares the beginning.
    EXPECT_TRUE(name->text().contains(QChar(0x2026))) << name->text().toStdString();
    EXPECT_TRUE(name->text().startsWith("Ambient")) << name->text().toStdString();
    EXPECT_EQ(TessalyTest::shownToolTip(name->toolTip()).toStdString(), pad);
    EXPECT_GE(row->height(), name->fontMetrics().height());

    // A stem without a format shows its name alone, and its problem's mark with the problem.
    auto* oddRow = list->itemWidget(list->item(1));
    ASSERT_NE(oddRow, nullptr);
    // Each label that is neither hidden nor empty adds one, apart from the problem's mark. A
    // format label that exists but is hidden or blank is therefore allowed; a second visible text
    // is not.
    int shown = 0;
    for (auto* label : oddRow->findChildren<QLabel*>())
        shown += label->objectName() != "problem" && !label->isHidden() && !label->text().isEmpty();
    EXPECT_EQ(shown, 1) << "the name only";
    EXPECT_EQ(TessalyTest::shownToolTip(list->item(1)->toolTip()), "not a WAV file");
    auto* mark = oddRow->findChild<QLabel*>("problem");
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(mark->isHidden());
    // U+FE0E after the warning sign asks for its text form. An emoji form would bring its own
    // colours and ignore the orange checked next.
    EXPECT_EQ(mark->text(), QStringLiteral("\u26A0\uFE0E"));
    EXPECT_EQ(mark->property("textColour").toString(), TessalyApp::Style::orange);
    EXPECT_EQ(TessalyTest::shownToolTip(mark->toolTip()), "not a WAV file");
    EXPECT_EQ(row->findChild<QLabel*>("problem"), nullptr) << "a stem without a problem has no mark";
}

TEST(SessionFace, LongPlanAndLogLinesEndInAnEllipsisWithinTheListAndShowWholeInTheirTooltips) {
    TessalyTest::ShellHarness harness;
    SessionFace face(harness.model());
    TessalyCore::SessionPlan plan;
    // A folder with a bus, a track with a stem and a problem together make steps() end in two long
    // lines: an instruction to follow by hand, then the problem. These are the two plan lines
    // whose colours are checked.
    plan.folders = {TessalyCore::PlannedFolder{.path = "Drums", .name = "Drums", .bus = "Drums Bus"}};
    plan.tracks = {TessalyCore::PlannedTrack{.name = "Kick", .folder = "Drums", .stem = "/stems/Kick.wav"}};
    plan.problems = {"track Overheads shares its name with the folder Overheads: the DAW will give the track "
                     "another name"};
    harness.model().plan = plan;
    // This log line starts with neither a warning sign nor a cross, so it is expected as an
    // ordinary row, cut on the right and in the primary colour, unlike the marked lines that wrap.
    const QString log = "route Drums → Drums Bus by hand (no bus-assignment-by-name command at PTSL 2025.10) "
                        "and then the rest of a long line";
    harness.model().buildLog = std::vector<std::string>{log.toStdString()};
    face.resize(760, 500);
    face.show();
    harness.draw();

    // The expected texts are taken from the plan itself, so the test follows changes of wording.
    // It does rely on the order of the last two steps, which the assertion on "Then in Pro Tools"
    // guards before they are used.
    const auto steps = plan.steps();
    const QString then = QString::fromStdString(steps[steps.size() - 2]);
    const QString warning = QString::fromStdString(steps.back());
    ASSERT_TRUE(then.startsWith("Then in Pro Tools"));
    auto* list = listHolding(face, log);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->textElideMode(), Qt::ElideRight);
    struct Case {
        QString line;
        const char* colour; ///< nullptr: the primary colour
    };
    const Case cases[] = {{then, TessalyApp::Style::blue}, {warning, TessalyApp::Style::orange}, {log, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const auto found = list->findItems(c.line, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        const int row = list->row(found.first());
        // Both checks are needed: the first shows that the line really is wider than its row, and
        // without it the second could pass simply because the text was short.
        EXPECT_TRUE(TessalyTest::isTooLongForItsRow(*list, row));
        EXPECT_TRUE(TessalyTest::fitsTheList(*list, row));
        if (c.colour)
            EXPECT_EQ(found.first()->foreground().color(), QColor(c.colour));
        else
            EXPECT_FALSE(found.first()->data(Qt::ForegroundRole).isValid());
    }
    // The other rows, such as the headings and the short steps, must keep within the list too,
    // since one row that is too wide is enough to make the pane scroll sideways.
    for (int row = 0; row < list->count(); ++row)
        EXPECT_TRUE(TessalyTest::fitsTheList(*list, row));
}

TEST(SessionFace, AWarningOrAFailureOfTheBuildLogWrapsInThePlanPaneAndReadsWhole) {
    struct Case {
        const char* name;
        std::string line;
        const char* colour;
    };
    const Case cases[] = {
        {"a warning before the import",
         "\u26A0\uFE0E the session holds the tracks of an earlier build, from /home/mia/Stems/Song 1: this build adds "
         "the stems of /home/mia/Stems/Song 2 to them, and every print will hold both; remove the earlier tracks in "
         "Pro Tools, or build into a session of its own",
         TessalyApp::Style::orange},
        {"the question answered Cancel",
         "\u2717 the session holds the tracks of an earlier build, from /home/mia/Stems/Song 1; it has tracks named "
         "Kick, Lead Vocal that no build of these stems made: this build would import the stems of "
         "/home/mia/Stems/Song 2 beside them, and every print would hold both; nothing was imported",
         TessalyApp::Style::red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TessalyTest::ShellHarness harness;
        SessionFace face(harness.model());
        harness.model().plan = planWith(3, true);
        // The second line is an ordinary one. It marks the end of the log, and it gives
        // listHolding() a text to find the list by, because the marked line is looked up as a
        // label of its own.
        harness.model().buildLog = std::vector<std::string>{c.line, "imported 3 stem(s) at the session start"};
        face.resize(760, 500);
        face.show();
        harness.draw();

        const auto texts = face.planTexts();
        ASSERT_GE(texts.size(), 2);
        EXPECT_EQ(texts[texts.size() - 2].toStdString(), c.line);
        EXPECT_EQ(texts.back(), "imported 3 stem(s) at the session start");
        QLabel* label = nullptr;
        // The labels of wrapped lines share the object name "wrappedLine", so the text decides
        // which of them belongs to this case.
        for (auto* each : face.findChildren<QLabel*>("wrappedLine"))
            if (each->text().toStdString() == c.line) label = each;
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->wordWrap());
        // The line quotes folder paths, and a folder name that looks like markup must be read as
        // it is, not rendered.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(c.colour));
        auto* list = listHolding(face, "imported 3 stem(s) at the session start");
        ASSERT_NE(list, nullptr);
        // The row's rectangle is looked up again after each resize, because the layout moves it.
        // If no row carries the label the result is an empty QRect with height 0, which fails the
        // height check below rather than passing unseen.
        const auto rowOf = [&] {
            for (int row = 0; row < list->count(); ++row)
                if (list->itemWidget(list->item(row)) == label) return list->visualItemRect(list->item(row));
            return QRect();
        };
        // The whole line in the pane's width, over as many lines as it takes; so again once the
        // pane narrows.
        for (const int width : {760, 520}) {
            SCOPED_TRACE(width);
            face.resize(width, 500);
            harness.draw();
            const QRect row = rowOf();
            // The viewport is the part of the list that shows rows, without its frame and scroll
            // bars, so it is the width that the text really has.
            const int inside = list->viewport()->width();
            EXPECT_GE(row.left(), 0);
            EXPECT_LT(row.right(), inside);
            EXPECT_LE(label->geometry().right(), inside);
            EXPECT_GE(row.height(), label->heightForWidth(inside)) << "no line of it cut off";
            EXPECT_GE(label->height(), 3 * label->fontMetrics().height()) << "wrapped";
        }
        // Checked after the narrowest width, where an overlong row would be most likely to leave
        // something to scroll to.
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    }
}

TEST(SessionFace, BuildAsksBeforeImportingBesideTracksTheStemsDidNotMake) {
    using Kind = AppModel::BuildQuestion::Kind;
    // The last two members have defaults for the question about other tracks, so only the cases
    // about a new take spell out their kind and title.
    struct Case {
        const char* name;
        std::function<void(QMessageBox*)> act;
        bool cancelled;
        Kind kind = Kind::otherTracks;
        QString title = "Import the stems beside tracks they did not make?";
    };
    // Escape must have the same effect as Cancel. Both kinds of question are answered both ways,
    // since they differ in title and text but share the outcome.
    const Case cases[] = {
        {"import beside", TessalyTest::clickButton("Import Beside"), false},
        {"cancel", TessalyTest::clickButton("Cancel"), true},
        {"escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, true},
        {"a new take, imported beside", TessalyTest::clickButton("Import Beside"), false, Kind::newTakes,
         "Import a new take of stems the session already holds?"},
        {"a new take, cancelled", TessalyTest::clickButton("Cancel"), true, Kind::newTakes,
         "Import a new take of stems the session already holds?"},
    };
    for (const Case& c : cases) {
        // The folder name holds tags on purpose. The text read back from the box must still
        // contain them as characters.
        const std::string asked =
            c.kind == Kind::newTakes
                ? "Kick v2.wav is a new take of Kick, which the session holds already: this build would import the "
                  "stems of /stems/<b>Song</b> beside them, and every print would hold both; nothing was imported"
                : "the session has a track named Kick that no build of these stems made: this build would import "
                  "the stems of /stems/<b>Song</b> beside them, and every print would hold both; nothing was imported";
        SCOPED_TRACE(c.name);
        TessalyTest::ShellHarness harness;
        SessionFace face(harness.model());
        face.show();
        QString text, informative, byDefault;
        // The handler is set up before the question reaches the model, so that it is in place when
        // the box opens. It copies the texts first and answers last, because the answer closes the
        // box. A box without a default button leaves an empty text, which fails the comparison
        // with "Cancel".
        TessalyTest::whenMessageBoxShows("otherTracks", [&, act = c.act](QMessageBox* box) {
            text = box->text();
            informative = box->informativeText();
            byDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
            act(box);
        });
        harness.model().buildQuestion = AppModel::BuildQuestion{c.kind, asked};
        // The face is drawn again and again until the question has gone from the model, which is
        // the sign that the answer was taken in. The checks below would otherwise race with the
        // box.
        ASSERT_TRUE(SupportTest::eventually([&] {
            harness.draw();
            return !harness.model().buildQuestion.get();
        }));
        EXPECT_EQ(text, c.title);
        EXPECT_EQ(informative.toStdString(), asked);
        EXPECT_EQ(byDefault, "Cancel") << "nothing is imported unless the engineer says so";
        // Cancel leaves the question in the build log as a failed line, with a cross before it, so
        // the reason stays readable after the box has closed. Importing beside leaves the log
        // empty here.
        if (c.cancelled)
            EXPECT_EQ(harness.model().buildLog.get(), std::vector<std::string>{"\u2717 " + asked});
        else
            EXPECT_TRUE(harness.model().buildLog.get().empty());
    }
}

TEST(SessionFace, AChosenRecipePlansTheStemsAgainButAppearingDoesNot) {
    TessalyTest::ShellHarness harness;
    SupportTest::ScratchFolder stems;
    TessalyTest::writeStems(stems.path(), {"Kick.wav", "Snare.wav"});
    harness.model().scanStems(stems.path());
    harness.settle();
    const auto planned = harness.model().plan.get();
    ASSERT_TRUE(planned);
    // The scan has already made a plan. Clearing it while the stems stay scanned means that a plan
    // found later can only come from a new planning run.
    harness.model().plan = std::nullopt; // so a replan shows

    SessionFace face(harness.model());
    harness.draw();
    EXPECT_FALSE(harness.model().plan.get()) << "appearing plans nothing";
    ASSERT_GE(face.recipePicker()->count(), 1);
    face.recipePicker()->setCurrentIndex(face.recipePicker()->count() - 1);
    // QComboBox emits activated() when a user chooses, not when code calls setCurrentIndex(), so
    // the test sends the signal itself. This difference is what lets the face tell a choice from
    // its own filling of the list.
    Q_EMIT face.recipePicker()->activated(face.recipePicker()->count() - 1);
    harness.draw();
    EXPECT_EQ(harness.model().selectedRecipe.get(), face.recipePicker()->currentText().toStdString());
    EXPECT_TRUE(harness.model().plan.get());
}

TEST(SessionFace, ABuildEndingWhileTheRecipeListIsOpenKeepsWhatIsHighlighted) {
    TessalyTest::ShellHarness harness;
    harness.connect();
    harness.model().isBuilding = true;
    SessionFace face(harness.model());
    face.show();
    face.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&face));
    auto* chooser = face.recipePicker();
    // The test moves from the first entry to the second, so it needs two recipes and a start at
    // index 0.
    ASSERT_GE(chooser->count(), 2);
    ASSERT_EQ(chooser->currentIndex(), 0);
    chooser->showPopup();
    auto* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    // Key presses must go to the widget inside the popup that has the focus, as they do for a
    // user. The popup itself stands in when nothing inside it has the focus.
    QWidget* list = popup->focusWidget() ? popup->focusWidget() : popup;
    QTest::keyClick(list, Qt::Key_Down);
    // The build ends and the session is read again while the list is open.
    harness.model().isBuilding = false;
    // Three changes arrive while the list is open: the end of the build, a new log and a
    // connection that now reports "Print Bus". Refilling the picker on one of them would lose the
    // highlighted row, and Return would then choose a different recipe or none.
    harness.model().buildLog = std::vector<std::string>{"built"};
    harness.connect({"Print Bus"});
    ASSERT_EQ(QApplication::activePopupWidget(), popup) << "the list stays open";
    QTest::keyClick(list, Qt::Key_Return);
    harness.draw();
    // One press of Down from index 0 highlights index 1, so Return must select the recipe at index
    // 1.
    EXPECT_EQ(harness.model().selectedRecipe.get(), chooser->itemText(1).toStdString());
}

TEST(SessionFace, ChoosingOrDroppingAFolderScansIt) {
    TessalyTest::ShellHarness harness;
    std::vector<QString> startedIn;
    SupportTest::ScratchFolder stems;
    TessalyTest::writeStems(stems.path(), {"Kick.wav"});
    harness.model().setDefaultStemsFolder("/home/you/Stems");
    // The second argument takes the place of the folder dialog. It records the folder in which the
    // dialog would start and answers with the scratch folder, so no window has to be handled.
    SessionFace face(harness.model(), [&](const QString& start) -> std::optional<QString> {
        startedIn.push_back(start);
        return QString::fromStdString(stems.path().string());
    });
    face.chooseButton()->click();
    harness.settle();
    EXPECT_EQ(startedIn, std::vector<QString>{"/home/you/Stems"});
    ASSERT_TRUE(harness.model().inventory.get());
    EXPECT_EQ(harness.model().inventory.get()->files.size(), 1u);

    // A drop of two folders scans the first; a drop without URLs is refused.
    harness.model().inventory = std::nullopt;
    QMimeData two;
    two.setUrls({QUrl::fromLocalFile(QString::fromStdString(stems.path().string())),
                 QUrl::fromLocalFile("/nowhere")});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &two, Qt::LeftButton, Qt::NoModifier);
    // Delivered as the window system's drag would deliver it once the drag is over the pane.
    static_cast<QObject*>(face.stemsPane())->event(&drop);
    harness.settle();
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(harness.model().inventory.get());
    EXPECT_EQ(harness.model().inventory.get()->folder, stems.path());
    QMimeData text;
    text.setText("not a folder");
    QDropEvent refused(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // QWidget overrides event() as protected while QObject declares it public, hence the cast to
    // QObject for handing the event straight to the pane.
    static_cast<QObject*>(face.stemsPane())->event(&refused);
    EXPECT_FALSE(refused.isAccepted());
}

} // namespace
