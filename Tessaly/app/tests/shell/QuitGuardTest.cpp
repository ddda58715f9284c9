#include "Tessaly/app/shell/QuitGuard.hpp"

#include "Tessaly/app/testing/MessageBoxAnswer.hpp"
#include "Tessaly/model/testing/DAWHarness.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using TessalyApp::QuitGuard;
using Answer = QuitGuard::Answer;

/// A model over the stand-in DAW with the band built (the first print list, "Single", prints a
/// Master and a Master without limiter), and a guard whose question the test answers.
struct Quitting : ::testing::Test {
    TessalyModelTest::DAWHarness harness;
    std::vector<Answer> answers;
    int asked = 0;
    int quits = 0;
    QuitGuard guard{*harness.model,
                    [this] {
                        ++asked;
                        return answers.at(static_cast<std::size_t>(asked - 1));
                    },
                    [this] { ++quits; }};

    Quitting() { harness.build(); }
};

TEST_F(Quitting, WithoutAPrintQuitsAtOnceWithoutAsking) {
    guard.request();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(quits, 1);
}

TEST_F(Quitting, KeepPrintingLeavesThePrintToFinish) {
    auto& model = *harness.model;
    model.startPrint();
    ASSERT_TRUE(model.isPrinting.get());
    answers = {Answer::keepPrinting};
    guard.request();
    EXPECT_EQ(asked, 1);
    harness.settle();
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(model.isPrinting.get());
    ASSERT_TRUE(model.currentRun.get());
    EXPECT_EQ(model.currentRun.get()->receipts.size(), 2u) << "both versions printed";
}

TEST_F(Quitting, CancelAndQuitStopsThePrintAndQuitsOnceItHasStopped) {
    auto& model = *harness.model;
    model.startPrint();
    answers = {Answer::cancelAndQuit};
    guard.request();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(quits, 0) << "not before the print has stopped";
    guard.request(); // quitting again while it stops only waits
    EXPECT_EQ(asked, 1);

    harness.settle();
    EXPECT_FALSE(model.isPrinting.get());
    EXPECT_EQ(quits, 1);
    ASSERT_TRUE(model.currentRun.get());
    EXPECT_TRUE(model.currentRun.get()->receipts.empty()) << "stopped before its first version";
    EXPECT_TRUE(harness.daw->requests("ExportMix").empty());
}

TEST_F(Quitting, APrintThatEndsWhileTheQuestionIsOpenQuitsAtTheAnswer) {
    auto& model = *harness.model;
    model.startPrint();
    QuitGuard ending{model,
                     [&] {
                         harness.settle(); // the print finishes meanwhile
                         return Answer::cancelAndQuit;
                     },
                     [this] { ++quits; }};
    ending.request();
    EXPECT_EQ(quits, 1);
    ASSERT_TRUE(model.currentRun.get());
    EXPECT_EQ(model.currentRun.get()->receipts.size(), 2u);
}

void whenAsked(std::function<void(QMessageBox*)> act) {
    TessalyTest::whenMessageBoxShows("quitWhilePrinting", std::move(act));
}

TEST(QuitQuestion, AsksToCancelAndQuitOrKeepPrinting) {
    struct Case {
        const char* name;
        std::function<void(QMessageBox*)> act;
        Answer expected;
    };
    const Case cases[] = {
        {"cancel and quit", TessalyTest::clickButton("Cancel and Quit"), Answer::cancelAndQuit},
        {"keep printing", TessalyTest::clickButton("Keep Printing"), Answer::keepPrinting},
        {"escape keeps printing", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, Answer::keepPrinting},
        {"return keeps printing", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, Answer::keepPrinting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        whenAsked(c.act);
        EXPECT_EQ(QuitGuard::askInMessageBox(nullptr), c.expected);
    }
}

TEST(QuitQuestion, APrintThatEndsWhileItIsOpenMakesItAPlainQuitQuestion) {
    struct Case {
        const char* name;
        QString button;
        Answer expected;
    };
    const Case cases[] = {
        {"quit", "Quit", Answer::cancelAndQuit},
        {"stay", "Don't Quit", Answer::keepPrinting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Support::Published<bool> printing{true};
        QString before, after;
        whenAsked([&](QMessageBox* box) {
            before = box->text();
            printing.set(false); // the short print ends while the question is up
            after = box->text() + " " + box->informativeText();
            QStringList buttons;
            for (auto* button : box->buttons())
                buttons << button->text();
            EXPECT_TRUE(buttons.contains("Quit") && buttons.contains("Don't Quit")) << buttons.join(",").toStdString();
            TessalyTest::clickButton(c.button)(box);
        });
        EXPECT_EQ(QuitGuard::askInMessageBox(nullptr, &printing), c.expected);
        EXPECT_EQ(before, "A print is running.");
        EXPECT_EQ(after, "The print has finished. Quit Tessaly now?");
    }
}

} // namespace
