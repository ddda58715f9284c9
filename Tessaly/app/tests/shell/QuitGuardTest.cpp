#include "Tessaly/app/shell/QuitGuard.hpp"

#include "PTSLKit/testing/ScriptedTransport.hpp"
#include "PTSLKit/transport/PTSLNIOTransport.hpp"
#include "Tessaly/app/testing/MessageBoxAnswer.hpp"
#include "Tessaly/model/testing/DAWHarness.hpp"
#include "core/commands/PaletteCommand.hpp"
#include "core/print/MutesLedger.hpp"
#include "support/files/StateFolder.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>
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

/// A DAW that answers nothing from the first export on, as one stopped there: no request from
/// then reaches it, `arrived` hears of each, and each waits until the client gives up on it.
class SilentFromExport : public PTSLKit::PTSLTransport {
public:
    SilentFromExport(std::shared_ptr<PTSLKit::PTSLTransport> inner, std::function<void()> arrived)
        : inner_(std::move(inner)), arrived_(std::move(arrived)) {}
    PTSLKit::PTSLResponse send(const PTSLKit::PTSLRequest& request, std::stop_token stop) override {
        silent_ = silent_ || request.header.command == PTSLKit::PTSLCommand::exportMix;
        if (!silent_) return inner_->send(request, stop);
        ++unanswered;
        arrived_();
        PTSLKitTest::answerNothing(stop);
    }
    void close() noexcept override { inner_->close(); }
    int unanswered = 0;

private:
    std::shared_ptr<PTSLKit::PTSLTransport> inner_;
    std::function<void()> arrived_;
    bool silent_ = false;
};

// Cancel and Quit while the DAW answers nothing, once the window shows the wait: the quit waits
// for no un-mute. The print is cancelled and gives up on the DAW, the tracks it muted stay in the
// note of mutes for a later start or print to take back, and the app quits.
TEST(QuitWhileTheDAWIsSilent, CancelAndQuitGivesUpOnTheDAWAndLeavesItsMutesNoted) {
    TessalyModelTest::DAWHarness harness;
    harness.build();
    int quits = 0;
    std::unique_ptr<QuitGuard> guard;
    std::shared_ptr<SilentFromExport> silent;
    // The model once more over the built session, counting a wait on the executor's clock, its
    // connection going silent at the export. The engineer quits once the wait shows.
    harness.model.reset();
    auto seams = harness.seams();
    const auto started = harness.main->now();
    seams.now = [&harness, started] {
        return TessalyModelTest::fixedNow() +
               std::chrono::duration_cast<Support::TimePoint::duration>(harness.main->now() - started);
    };
    seams.networkTransport = [&](const PTSLKit::PTSLEndpoint& endpoint) {
        silent = std::make_shared<SilentFromExport>(
            std::make_shared<PTSLKit::PTSLNIOTransport>(endpoint, std::chrono::hours(1)), [&] {
                if (silent->unanswered > 1) return;
                harness.main->advance(TessalyModel::AppModel::ptslWaitShownAfter + std::chrono::seconds(1));
                ASSERT_TRUE(harness.model->ptslWaiting.get());
                guard->request();
            });
        return silent;
    };
    // Short, so that a quit that waits for the un-mute ends soon, in other words.
    harness.settings->setText("ptslAnswerLimit", "2");
    harness.model = TessalyModel::AppModel::make(std::move(seams));
    auto& model = *harness.model;
    harness.settle();
    guard = std::make_unique<QuitGuard>(model, [] { return Answer::cancelAndQuit; }, [&quits] { ++quits; });
    model.selectedList.set("Full delivery");
    const auto unmutes = [&] {
        const auto asked = harness.daw->requests("SetTrackMuteState");
        return std::count_if(asked.begin(), asked.end(),
                             [](const nlohmann::json& request) { return request.at("enabled") == false; });
    };
    const auto before = unmutes();

    model.run(*TessalyCore::PaletteCommand::fromURL("tessaly://print?versions=instrumental"));
    harness.settle();
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(model.isPrinting.get());
    const auto& events = model.events.get();
    const std::string givenUp = "  \u2717 (mutes): could not un-mute Vocals, Lead Vocal: given up, as Pro Tools did "
                                "not answer; they stay muted and noted, and the next print of the session asks "
                                "whether to take them back";
    EXPECT_NE(std::find(events.begin(), events.end(), givenUp), events.end())
        << fmt::format("{}", fmt::join(events, "\n"));
    EXPECT_EQ(unmutes(), before);
    const auto session = model.ptsl.get().session;
    ASSERT_TRUE(session);
    const auto ledger =
        TessalyCore::MutesLedger::in(Support::StateFolder::ofUser("Tessaly", std::nullopt, harness.home));
    EXPECT_EQ(ledger.read(session->name, session->path).tracks, (std::vector<std::string>{"Vocals", "Lead Vocal"}));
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

// What a cancelled print does with its mutes is said as it is: a DAW that does not answer
// un-mutes nothing, and the note of mutes takes them back later.
TEST(QuitQuestion, SaysWhatBecomesOfTheMutesOfACancelledPrint) {
    QString text, informative;
    whenAsked([&](QMessageBox* box) {
        text = box->text();
        informative = box->informativeText();
        TessalyTest::clickButton("Keep Printing")(box);
    });
    EXPECT_EQ(QuitGuard::askInMessageBox(nullptr), Answer::keepPrinting);
    EXPECT_EQ(text, "A print is running.");
    EXPECT_EQ(informative, "Cancel it and quit, or keep printing? A cancelled print keeps the versions already "
                           "printed and un-mutes what it muted. Should Pro Tools not answer, those tracks stay "
                           "muted and noted: the next print of the session asks whether to take them back.");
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
