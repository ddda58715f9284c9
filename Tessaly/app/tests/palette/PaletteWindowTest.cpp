/*
 * Drives the palette's window and its controller with simulated keys and clicks and checks which
 * command text gets run. The tests take a pair of functions from a Recorder: one turns the typed
 * text into suggestions, the other notes the text that was run. A test types into the field,
 * confirms there or in the list, then reads the note and whether the window has hidden. The
 * Recorder is declared before the window or controller, so it outlives the functions that point
 * back into it. The last test follows the controller through opening, hiding and opening again.
 */
#include "Tessaly/app/palette/PaletteWindow.hpp"

#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using TessalyApp::PaletteActions;
using TessalyApp::PaletteController;
using TessalyApp::PaletteWindow;

/// Palette actions that note what ran and suggest ten lines naming the typed text.
struct Recorder {
    // Texts in the order they were run; a command that ran twice would show up twice, so the
    // comparisons below also catch double runs.
    std::vector<std::string> ran;
    // The second function captures `this`, so the Recorder must stay in place for as long as a
    // window holds the result.
    PaletteActions actions() {
        return {[](const std::string& typed) {
                    std::vector<std::string> lines;
                    // Ten lines are more than the window shows, so its limit of eight is put to
                    // the test. Typing "k" gives "mute k0" to "mute k9".
                    for (int i = 0; i < 10; ++i)
                        lines.push_back("mute " + typed + std::to_string(i));
                    return lines;
                },
                [this](const std::string& text) { ran.push_back(text); }};
    }
};

std::vector<std::string> rows(const PaletteWindow& window) {
    std::vector<std::string> texts;
    for (int i = 0; i < window.suggestions()->count(); ++i)
        texts.push_back(window.suggestions()->item(i)->text().toStdString());
    return texts;
}

TEST(PaletteWindow, ShowsTheFirstEightSuggestionsOfWhatIsTyped) {
    Recorder recorder;
    PaletteWindow window(recorder.actions());
    // Nothing is typed yet: the window already asks for suggestions of the empty text when it is
    // built.
    EXPECT_EQ(rows(window).size(), 8u);
    QTest::keyClicks(window.field(), "k");
    EXPECT_EQ(rows(window), (std::vector<std::string>{"mute k0", "mute k1", "mute k2", "mute k3", "mute k4",
                                                      "mute k5", "mute k6", "mute k7"}));
    EXPECT_TRUE(recorder.ran.empty());
}

TEST(PaletteWindow, ReturnRunsTheTypedTextAndHides) {
    Recorder recorder;
    PaletteWindow window(recorder.actions());
    window.show();
    QTest::keyClicks(window.field(), "mute kick");
    QTest::keyClick(window.field(), Qt::Key_Return);
    EXPECT_EQ(recorder.ran, std::vector<std::string>{"mute kick"});
    EXPECT_FALSE(window.isVisible());
}

TEST(PaletteWindow, AClickRunsTheRowAndLeavesTheFieldAsItWas) {
    Recorder recorder;
    PaletteWindow window(recorder.actions());
    window.show();
    QTest::keyClicks(window.field(), "s");
    auto* list = window.suggestions();
    // visualItemRect() answers in the viewport's coordinates, which is why the click goes to the
    // viewport and not to the list itself. Item 2 is the third row, "mute s2".
    const auto row = list->visualItemRect(list->item(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(recorder.ran, std::vector<std::string>{"mute s2"});
    EXPECT_EQ(window.field()->text(), "s");
    EXPECT_FALSE(window.isVisible());
}

TEST(PaletteWindow, ReturnRunsTheHighlightedSuggestionFromTheFieldAndFromTheList) {
    struct Case {
        const char* name;
        std::vector<Qt::Key> keys; ///< in the field, after typing "deliv"
        bool fromList;             ///< Return pressed in the list instead of the field
        std::string ran;
    };
    // The first Down moves from the text to row 0, so two of them give "mute deliv1". Of the
    // twelve, the eighth reaches row 7, the last one shown, and the other four change nothing.
    const Case cases[] = {
        {"nothing highlighted runs the text", {}, false, "deliv"},
        {"down once", {Qt::Key_Down}, false, "mute deliv0"},
        {"down twice", {Qt::Key_Down, Qt::Key_Down}, false, "mute deliv1"},
        {"down, down, up", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}, false, "mute deliv0"},
        {"up from the first row goes back to the text", {Qt::Key_Down, Qt::Key_Up}, false, "deliv"},
        {"down past the last row stays on it", std::vector<Qt::Key>(12, Qt::Key_Down), false, "mute deliv7"},
        {"in the list, its current row", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, true, "mute deliv2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        PaletteWindow window(recorder.actions());
        window.show();
        QTest::keyClicks(window.field(), "deliv");
        for (const auto key : c.keys)
            QTest::keyClick(window.field(), key);
        // The cast gives both branches of the conditional a common pointer type; the list and the
        // field are different widget classes.
        QTest::keyClick(c.fromList ? static_cast<QWidget*>(window.suggestions()) : window.field(), Qt::Key_Return);
        EXPECT_EQ(recorder.ran, std::vector<std::string>{c.ran});
        EXPECT_FALSE(window.isVisible());
    }
}

TEST(PaletteWindow, TypingAgainForgetsTheHighlightedRow) {
    Recorder recorder;
    PaletteWindow window(recorder.actions());
    window.show();
    QTest::keyClicks(window.field(), "mute");
    QTest::keyClick(window.field(), Qt::Key_Down);
    // The keys add to "mute", as Down did not put the suggestion into the field. Had row 0 stayed
    // highlighted, Return would run "mute mute kick0".
    QTest::keyClicks(window.field(), " kick");
    QTest::keyClick(window.field(), Qt::Key_Return);
    EXPECT_EQ(recorder.ran, std::vector<std::string>{"mute kick"});
}

TEST(PaletteWindow, EscapeHidesWithoutRunning) {
    Recorder recorder;
    PaletteWindow window(recorder.actions());
    window.show();
    QTest::keyClicks(window.field(), "deliver");
    QTest::keyClick(window.field(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(recorder.ran.empty());
}

TEST(PaletteController, EachOpeningIsANewFramelessWindowOnTopWithAnEmptyField) {
    Recorder recorder;
    PaletteController controller([&] { return recorder.actions(); });
    EXPECT_EQ(controller.window(), nullptr);

    controller.toggle();
    // A QPointer becomes null when its window is destroyed, so it can be asked about the old
    // window after the third toggle.
    QPointer<PaletteWindow> first = controller.window();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->size(), QSize(560, 320));
    EXPECT_TRUE(first->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
    // Text left in the first window, so that the empty field at the end shows that nothing is
    // carried over.
    QTest::keyClicks(first->field(), "print mas");

    controller.toggle(); // visible: hides it
    EXPECT_EQ(controller.window(), first);
    EXPECT_FALSE(first->isVisible());

    controller.toggle(); // hidden: a new one
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(controller.window()->field()->text(), "");
    EXPECT_TRUE(recorder.ran.empty());
}

} // namespace
