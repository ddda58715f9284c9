#include "Tessaly/app/faces/DeliverFace.hpp"

#include "Tessaly/app/testing/MessageBoxAnswer.hpp"
#include "Tessaly/app/testing/ShellHarness.hpp"
#include "support/testing/Eventually.hpp"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using TessalyApp::DeliverFace;
using TessalyCore::DeliveryDestination;
using TessalyCore::PrintRun;
using TessalyModel::AppModel;

PrintRun run(std::string id, std::string list, int passed, int failed) {
    PrintRun result;
    result.id = std::move(id);
    result.session = "Nightdrive";
    result.list = std::move(list);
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

QStringList rowTexts(QListWidget* list, int row) {
    QStringList texts;
    for (const auto* label : list->itemWidget(list->item(row))->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

struct DeliverFaceView : ::testing::Test {
    TessalyTest::ShellHarness harness;
    std::optional<QString> chosen = "/deliveries";
    QStringList asked; ///< each question's title and starting folder
    std::unique_ptr<DeliverFace> face =
        std::make_unique<DeliverFace>(harness.model(), [this](const QString& title, const QString& startIn) {
            asked << title + " @ " + startIn;
            return chosen;
        });
};

TEST_F(DeliverFaceView, WithoutRunsOnlyTheHeadingShows) {
    EXPECT_EQ(face->history()->count(), 0);
    for (const char* title : {"Re-deliver", "Print again", "Deliver"})
        EXPECT_TRUE(face->button(title)->isHidden()) << title;
}

TEST_F(DeliverFaceView, HistoryRowsAndTheRunTheButtonsActOn) {
    harness.model().runs = std::vector<PrintRun>{run("r2", "Singles", 2, 1), run("r1", "Full", 0, 0)};
    harness.draw();
    ASSERT_EQ(face->history()->count(), 2);
    EXPECT_EQ(
        rowTexts(face->history(), 0),
        (QStringList{"Nightdrive · Singles", "2026-03-01 14:05 UTC · 2 passed, 1 failed · PTSL 2025.10.0", "/out/r2"}));
    EXPECT_EQ(rowTexts(face->history(), 1)[1], "2026-03-01 14:05 UTC · 0 passed, 0 failed · PTSL 2025.10.0");
    EXPECT_FALSE(face->selectedRun()) << "nothing selected and nothing printed in this launch";
    EXPECT_TRUE(face->button("Deliver")->isHidden());

    harness.model().currentRun = run("r3", "Full", 1, 0);
    harness.draw();
    EXPECT_EQ(face->selectedRun()->id, "r3");
    EXPECT_FALSE(face->button("Deliver")->isHidden());

    face->history()->item(1)->setSelected(true);
    EXPECT_EQ(face->selectedRun()->id, "r1");
    harness.model().runs = std::vector<PrintRun>{run("r2", "Singles", 2, 1)}; // the selected run went away
    harness.draw();
    EXPECT_EQ(face->selectedRun()->id, "r3");

    face->history()->item(0)->setSelected(true);
    face->button("Print again")->click();
    EXPECT_EQ(harness.model().selectedList.get(), "Singles");
    EXPECT_EQ(harness.model().face.get(), AppModel::Face::print);
}

TEST_F(DeliverFaceView, AHistoryRowShowsThePrintsWhoseBytesAreAnothersAsItsReceiptsKeepThem) {
    PrintRun stems = run("r1", "Full", 2, 0);
    stems.receipts[0].version = "Stems";
    stems.receipts[1].version = "Stems";
    stems.receipts[1].identicalPrint = "b.wav has the same SHA-256 as a.wav of the same version, though their sources "
                                       "differ: the buses printed the same mix";
    harness.model().runs = std::vector<PrintRun>{stems, run("r2", "Full", 1, 0)};
    harness.draw();
    ASSERT_EQ(face->history()->count(), 2);
    const QStringList texts = rowTexts(face->history(), 0);
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[3], QString::fromStdString("\u26A0\uFE0E Stems: " + *stems.receipts[1].identicalPrint));
    EXPECT_EQ(rowTexts(face->history(), 1).size(), 3) << "a run without one shows none";
}

TEST_F(DeliverFaceView, TheRunsFolderIsCutOnlyWhenTheRowIsTooNarrowForIt) {
    PrintRun long_ = run("r1", "Full", 1, 0);
    long_.directory =
        "/home/maren/Music/Tessaly/prints/Nightdrive Deluxe Edition (Remastered for Vinyl)/2026-03-01 14.05.09Z";
    harness.model().runs = std::vector<PrintRun>{long_};
    face->resize(1400, 600);
    face->show();
    harness.draw();
    const QString whole = QString::fromStdString(long_.directory);
    const auto folderLine = [this] {
        QApplication::processEvents();
        return face->history()->itemWidget(face->history()->item(0))->findChildren<QLabel*>().value(2);
    };
    ASSERT_TRUE(folderLine());
    EXPECT_EQ(folderLine()->text(), whole) << "a wide row shows the whole folder";
    EXPECT_EQ(TessalyTest::shownToolTip(folderLine()->toolTip()), whole);

    face->resize(480, 600);
    harness.draw();
    const QString cut = folderLine()->text();
    EXPECT_TRUE(cut.contains(QChar(0x2026))) << cut.toStdString();
    EXPECT_TRUE(cut.startsWith("/home")) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith("09Z")) << cut.toStdString();
    EXPECT_EQ(TessalyTest::shownToolTip(folderLine()->toolTip()), whole);
}

TEST_F(DeliverFaceView, ADeliveredRunIsMarkedWithWhereItsLastDeliveryWent) {
    harness.model().runs = std::vector<PrintRun>{run("r2", "Singles", 2, 1), run("r1", "Full", 1, 0)};
    harness.draw();
    EXPECT_EQ(rowTexts(face->history(), 0).size(), 3) << "not delivered yet";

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
    const auto delivered = rowTexts(face->history(), 0);
    ASSERT_EQ(delivered.size(), 4);
    // Four files (two prints and a delivery document in the folder, one archive) are two prints
    // sent to two places.
    EXPECT_EQ(delivered[3], "delivered 2 prints to 2 destinations: Folder · ~/Music/Tessaly, Zip · /zips");
    EXPECT_EQ(rowTexts(face->history(), 1).size(), 3) << "the other run was not delivered";

    harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{record("r1", {}, 0)};
    harness.draw();
    EXPECT_EQ(rowTexts(face->history(), 0).size(), 3);
    EXPECT_EQ(rowTexts(face->history(), 1).value(3), "delivered 0 prints to 0 destinations");

    harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{record("r1", {"Zip · /zips"}, 1)};
    harness.draw();
    EXPECT_EQ(rowTexts(face->history(), 1).value(3), "delivered 1 print to 1 destination: Zip · /zips");
}

TEST_F(DeliverFaceView, TheDeliveredLineTakesTheSelectionsTextColourWhileItsRowIsSelected) {
    harness.model().runs = std::vector<PrintRun>{run("r2", "Singles", 2, 0), run("r1", "Full", 1, 0)};
    TessalyCore::DeliveryRecord record;
    record.runId = "r2";
    record.destinations = {"Zip · /zips"};
    harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{record};
    harness.draw();
    const auto colour = [this] {
        QWidget* row = face->history()->itemWidget(face->history()->item(0));
        return row->findChild<QLabel*>("delivered")->property("textColour").toString();
    };
    EXPECT_EQ(colour(), "#188038");
    face->history()->item(0)->setSelected(true);
    EXPECT_EQ(colour(), "palette(highlighted-text)");
    harness.draw(); // drawn again while selected
    EXPECT_EQ(colour(), "palette(highlighted-text)");
    face->history()->item(1)->setSelected(true);
    face->history()->item(0)->setSelected(false);
    EXPECT_EQ(colour(), "#188038");
}

TEST_F(DeliverFaceView, TheShareLinkOfTheLastDeliveryCanBeSelectedAndCopied) {
    harness.model().runs = std::vector<PrintRun>{run("r1", "Full", 1, 0)};
    TessalyCore::DeliveryRecord record;
    record.runId = "r1";
    record.destinations = {"Folder · ~/Music/Tessaly", "Halvorne share link"};
    const std::string link = "http://127.0.0.1:9/docs/m/<b>night-drive</b>";
    record.paths = {"/out/Night Drive/Night Drive - Master.wav", link};
    record.shareURL = link;
    harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{record};
    harness.draw();

    QWidget* row = face->history()->itemWidget(face->history()->item(0));
    EXPECT_EQ(rowTexts(face->history(), 0).value(3),
              "delivered 1 print to 2 destinations: Folder · ~/Music/Tessaly, Halvorne share link");
    EXPECT_EQ(TessalyTest::shownToolTip(row->findChild<QLabel*>("delivered")->toolTip()),
              QString::fromStdString("/out/Night Drive/Night Drive - Master.wav\n" + link));
    auto* shown = row->findChild<QLabel*>("shareLink");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text().toStdString(), link);
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    EXPECT_TRUE(shown->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_FALSE(shown->openExternalLinks());

    QGuiApplication::clipboard()->clear();
    row->findChild<QPushButton*>("copyLink")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), link);
}

TEST_F(DeliverFaceView, DeliverNeedsADestinationAndRemovingGoesById) {
    harness.model().currentRun = run("r1", "Full", 1, 0);
    harness.model().destinations = std::vector<DeliveryDestination>{};
    harness.draw();
    EXPECT_FALSE(face->button("Deliver")->isEnabled());
    EXPECT_TRUE(face->button("Re-deliver")->isEnabled());

    face->button("Add folder…")->click();
    face->button("Add folder…")->click(); // the same folder and pattern twice: one id
    face->button("Add zip…")->click();
    chosen = std::nullopt;
    face->button("Add zip…")->click(); // cancelled: nothing
    harness.draw();
    const QString root = QString::fromStdString(harness.model().defaultDeliveryRoot());
    EXPECT_EQ(asked, (QStringList{"Choose a delivery folder @ " + root, "Choose a delivery folder @ " + root,
                                  "Choose the folder the zip archive goes in @ " + root,
                                  "Choose the folder the zip archive goes in @ " + root}));
    const auto folder = DeliveryDestination::folder("/deliveries", "{client}/{artist}/{title}/{date}");
    EXPECT_EQ(harness.model().destinations.get(),
              (std::vector<DeliveryDestination>{folder, folder, DeliveryDestination::zip("/deliveries")}));
    EXPECT_TRUE(face->button("Deliver")->isEnabled());
    ASSERT_EQ(face->destinations()->count(), 3);

    face->removeButton(1)->click();
    harness.draw();
    EXPECT_EQ(harness.model().destinations.get(),
              std::vector<DeliveryDestination>{DeliveryDestination::zip("/deliveries")});
    EXPECT_FALSE(face->button("Add Halvorne link")->isEnabled()) << "no workspace connection";
}

TEST_F(DeliverFaceView, TheHalvorneLinkIsOfferedWhileTheWorkspaceIsConnected) {
    QPushButton* addCloud = face->button("Add Halvorne link");
    EXPECT_FALSE(addCloud->isEnabled()) << "signed out";

    harness.model().isCloudConnected = true;
    harness.draw();
    ASSERT_TRUE(addCloud->isEnabled()) << "connected";
    addCloud->click();
    addCloud->click(); // listed already: nothing more
    harness.draw();
    const auto folder = harness.model().destinations.get().front();
    EXPECT_EQ(harness.model().destinations.get(),
              (std::vector<DeliveryDestination>{folder, DeliveryDestination::cloud()}));
    EXPECT_TRUE(addCloud->isEnabled()) << "a redraw of the list keeps it offered";

    harness.model().isCloudConnected = false;
    harness.draw();
    EXPECT_FALSE(addCloud->isEnabled()) << "signed out again";
}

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
        harness.model().toast = std::nullopt;
        QString text;
        TessalyTest::whenMessageBoxShows("otherDelivery", [&text, act = c.act](QMessageBox* box) {
            text = box->text();
            act(box);
        });
        harness.model().deliveryQuestion = AppModel::DeliveryQuestion{
            run("r2", "Full", 0, 0), {{"/deliveries/<b>2026-03-01</b>", "r1", "2026-03-01T09:10:11Z"}}};
        ASSERT_TRUE(SupportTest::eventually([&] {
            harness.draw();
            harness.settle();
            return !harness.model().deliveryQuestion.get() && (!c.delivered || harness.model().toast.get());
        })) << "asked: " << text.toStdString() << ", question left: " << harness.model().deliveryQuestion.get().has_value()
            << ", toast: " << (harness.model().toast.get() ? harness.model().toast.get()->text : "none");
        EXPECT_EQ(text, "/deliveries/<b>2026-03-01</b>\nholds the delivery of the run printed 2026-03-01T09:10");
        if (c.delivered) {
            EXPECT_EQ(harness.model().toast.get(),
                      AppModel::Toast::failure("no receipt passed QC; nothing to deliver"));
        } else {
            EXPECT_FALSE(harness.model().toast.get());
        }
    }
}
