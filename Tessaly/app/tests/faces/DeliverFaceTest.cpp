#include "Tessaly/app/faces/DeliverFace.hpp"

#include "Tessaly/app/testing/MessageBoxAnswer.hpp"
#include "Tessaly/app/testing/ShellHarness.hpp"
#include "Tessaly/app/widgets/ElidedLabel.hpp"
#include "support/testing/Eventually.hpp"

#include "core/print/SHA256.hpp"
#include "core/testing/TestSupport.hpp"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <fstream>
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
    const QStringList texts = rowTexts(face->history(), 0);
    ASSERT_EQ(texts.size(), 5);
    EXPECT_EQ(texts[3], QString::fromStdString("\u26A0\uFE0E " + both.receipts[1].version + ": b.wav has the same "
                                                                                             "SHA-256 as a.wav"));
    EXPECT_EQ(texts[4], QString::fromStdString("\u26A0\uFE0E " + mixed));
    EXPECT_EQ(rowTexts(face->history(), 1).size(), 3) << "a run of one song shows none";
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

TEST_F(DeliverFaceView, ADeliveredRunIsMarkedWithWhereEachOfItsDeliveriesWent) {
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
    ASSERT_EQ(delivered.size(), 5);
    // Four files (two prints and a delivery document in the folder, one archive) are two prints
    // sent to two places; the earlier delivery follows.
    EXPECT_EQ(delivered[3], "delivered 2 prints to 2 destinations: Folder · ~/Music/Tessaly, Zip · /zips");
    EXPECT_EQ(delivered[4], "delivered 2 prints to 1 destination: Zip · /old");
    EXPECT_EQ(rowTexts(face->history(), 1).size(), 3) << "the other run was not delivered";

    harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{record("r1", {}, 0)};
    harness.draw();
    EXPECT_EQ(rowTexts(face->history(), 0).size(), 3);
    EXPECT_EQ(rowTexts(face->history(), 1).value(3), "delivered 0 prints to 0 destinations");

    harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{record("r1", {"Zip · /zips"}, 1)};
    harness.draw();
    EXPECT_EQ(rowTexts(face->history(), 1).value(3), "delivered 1 print to 1 destination: Zip · /zips");
}

TEST_F(DeliverFaceView, ADeliveryIsMarkedWithItsTimeWhatFailedAndWhereALaterReplaceTookItsPlace) {
    harness.model().runs = std::vector<PrintRun>{run("r2", "Singles", 1, 0), run("r1", "Full", 2, 0)};
    TessalyCore::DeliveryRecord first, second;
    first.id = "D1";
    first.runId = "r1";
    first.deliveredAt = "2026-03-01T14:10:02Z";
    first.destinations = {"Folder · /client"};
    first.paths = {"/client/Nightdrive/a.wav", "/client/Nightdrive/delivery.kelo"};
    first.failed = std::vector<std::string>{"Zip · /zips", "Halvorne share link"};
    second.id = "D2";
    second.runId = "r2";
    second.deliveredAt = "2026-03-01T14:10:41Z";
    second.destinations = {"Folder · /client"};
    second.paths = {"/client/Nightdrive/b.wav", "/client/Nightdrive/delivery.kelo"};
    second.replaced = std::vector<TessalyCore::DeliveryRecord::Replaced>{{"r1", "/client/Nightdrive"}};
    harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{second, first};
    harness.draw();

    EXPECT_EQ(rowTexts(face->history(), 0).mid(3),
              (QStringList{"delivered 1 print to 1 destination: Folder · /client · 2026-03-01 14.10.41Z"}));
    EXPECT_EQ(rowTexts(face->history(), 1).mid(3),
              (QStringList{"delivered 2 prints to 1 destination: Folder · /client · 2026-03-01 14.10.02Z; not "
                           "delivered to Zip · /zips, Halvorne share link",
                           "replaced in /client/Nightdrive by the delivery of 2026-03-01 14.10.41Z"}));
    QWidget* row = face->history()->itemWidget(face->history()->item(1));
    EXPECT_EQ(row->findChild<QLabel*>("replaced")->property("textColour").toString(), "#e8710a");
    EXPECT_EQ(face->history()->itemWidget(face->history()->item(0))->findChild<QLabel*>("delivered")
                  ->property("textColour").toString(),
              "#188038");

    // What the delivery finished first stays with it; a place the start found without it is said,
    // and the delivery is no longer green.
    second.notes = "finished the delivery of run 6F1C2A9E into '/client/Nightdrive', which was interrupted";
    harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{second, first};
    harness.model().absentDeliveries = std::vector<AppModel::Absent>{{"D2", "/client/Nightdrive"}};
    harness.draw();
    EXPECT_EQ(rowTexts(face->history(), 0).mid(3),
              (QStringList{"delivered 1 print to 1 destination: Folder · /client · 2026-03-01 14.10.41Z",
                           "not in /client/Nightdrive at start: a delivery there was interrupted",
                           "finished the delivery of run 6F1C2A9E into '/client/Nightdrive', which was interrupted"}));
    row = face->history()->itemWidget(face->history()->item(0));
    EXPECT_EQ(row->findChild<QLabel*>("delivered"), nullptr);
    for (auto* line : row->findChildren<QLabel*>("absent"))
        EXPECT_EQ(line->property("textColour").toString(), "#e8710a");
}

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
    auto* list = face->history();
    const auto check = [&] {
        for (int index = 0; index < list->count(); ++index) {
            SCOPED_TRACE(index);
            const QRect rect = list->visualItemRect(list->item(index));
            QWidget* row = list->itemWidget(list->item(index));
            // Shorter cuts its wrapped lines or runs into the next row; taller leaves a gap.
            EXPECT_EQ(rect.height(), row->hasHeightForWidth() ? row->heightForWidth(rect.width())
                                                              : row->sizeHint().height());
            EXPECT_EQ(row->geometry(), rect);
            if (index + 1 < list->count()) {
                EXPECT_LE(rect.bottom(), list->visualItemRect(list->item(index + 1)).top());
            }
        }
    };
    // Narrow, the warning and the delivered line wrap onto several lines each.
    face->resize(480, 700);
    face->show();
    harness.draw();
    QApplication::processEvents();
    QWidget* row = list->itemWidget(list->item(0));
    const auto* warning = row->findChild<QLabel*>("warning");
    ASSERT_TRUE(warning);
    EXPECT_GT(warning->heightForWidth(warning->width()), 2 * warning->fontMetrics().height())
        << "no wrap to try";
    check();
    // The rows follow the list's width when the window grows and shrinks again.
    face->resize(1400, 700);
    QApplication::processEvents();
    check();
    face->resize(480, 700);
    QApplication::processEvents();
    check();
}

TEST_F(DeliverFaceView, TheColouredHistoryLinesTakeTheSelectionsTextColourWhileTheirRowIsSelected) {
    PrintRun warned = run("r2", "Singles", 2, 0);
    warned.receipts[1].identicalPrint = "b.wav has the same SHA-256 as a.wav";
    harness.model().runs = std::vector<PrintRun>{warned, run("r1", "Full", 1, 0)};
    TessalyCore::DeliveryRecord record, replacing;
    record.id = "D1";
    record.runId = "r2";
    record.deliveredAt = "2026-03-01T14:10:02Z";
    record.destinations = {"Folder · /client"};
    record.paths = {"/client/Nightdrive/a.wav", "/client/Nightdrive/delivery.kelo"};
    replacing.id = "D2";
    replacing.runId = "r1";
    replacing.destinations = {"Folder · /client"};
    replacing.deliveredAt = "2026-03-01T14:10:41Z";
    replacing.replaced = std::vector<TessalyCore::DeliveryRecord::Replaced>{{"r2", "/client/Nightdrive"}};
    harness.model().deliveries = std::vector<TessalyCore::DeliveryRecord>{replacing, record};
    harness.draw();
    struct Line {
        const char* name;
        const char* own;
    };
    for (const Line line : {Line{"details", "palette(dark)"}, Line{"folder", "palette(mid)"}, Line{"delivered", "#188038"},
                            Line{"warning", "#e8710a"}, Line{"replaced", "#e8710a"}}) {
        SCOPED_TRACE(line.name);
        face->history()->item(1)->setSelected(true);
        face->history()->item(0)->setSelected(false);
        const auto colour = [&] {
            QWidget* row = face->history()->itemWidget(face->history()->item(0));
            const auto* label = row->findChild<QLabel*>(line.name);
            return label ? label->property("textColour").toString() : QString("no such line");
        };
        EXPECT_EQ(colour(), line.own);
        face->history()->item(0)->setSelected(true);
        EXPECT_EQ(colour(), "palette(highlighted-text)");
        harness.draw(); // drawn again while selected
        EXPECT_EQ(colour(), "palette(highlighted-text)");
        face->history()->item(1)->setSelected(true);
        face->history()->item(0)->setSelected(false);
        EXPECT_EQ(colour(), line.own);
    }
}

TEST_F(DeliverFaceView, TheShareLinkOfTheLastDeliveryCanBeSelectedAndCopied) {
    harness.model().isCloudConnected = true;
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
    EXPECT_FALSE(row->findChild<QLabel*>("shareLinkUnavailable"));

    // Signed out (after a restart the in-memory workspace is gone): the link is not offered.
    harness.model().isCloudConnected = false;
    harness.draw();
    row = face->history()->itemWidget(face->history()->item(0));
    EXPECT_FALSE(row->findChild<QLabel*>("shareLink"));
    EXPECT_FALSE(row->findChild<QPushButton*>("copyLink"));
    ASSERT_TRUE(row->findChild<QLabel*>("shareLinkUnavailable"));
    EXPECT_EQ(row->findChild<QLabel*>("shareLinkUnavailable")->text(), AppModel::shareLinkWithoutWorkspace);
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

TEST_F(DeliverFaceView, WhileADeliveryRunsDeliverSaysSoAndNeitherButtonDeliversAgain) {
    harness.model().currentRun = run("r1", "Full", 1, 0);
    harness.draw();
    QPushButton* deliver = face->button("Deliver");
    QPushButton* redeliver = face->button("Re-deliver");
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
    harness.model().recoveringDeliveries = std::vector<AppModel::Absent>{{"D1", "/share/Nightdrive"}};
    harness.draw();

    EXPECT_EQ(rowTexts(face->history(), 0).mid(3),
              (QStringList{"delivered 1 print to 1 destination: Folder · /share · 2026-03-01 14.10.02Z",
                           "a delivery into /share/Nightdrive was interrupted: Tessaly is finishing it or taking "
                           "it back"}));
    QWidget* row = face->history()->itemWidget(face->history()->item(0));
    EXPECT_EQ(row->findChild<QLabel*>("delivered"), nullptr);
    for (auto* line : row->findChildren<QLabel*>("absent"))
        EXPECT_EQ(line->property("textColour").toString(), "#e8710a");

    harness.model().recoveringDeliveries = std::vector<AppModel::Absent>{};
    harness.draw();
    row = face->history()->itemWidget(face->history()->item(0));
    ASSERT_NE(row->findChild<QLabel*>("delivered"), nullptr) << "green again once the recovery has ended";
    EXPECT_EQ(rowTexts(face->history(), 0).size(), 4);
}

TEST_F(DeliverFaceView, EveryDestinationRowShowsItsRemoveButtonAtTheFacesSmallestSize) {
    const auto folder = DeliveryDestination::folder(
        "/Volumes/Client Deliveries/Mira Vale/Nightdrive Deluxe Edition (Remastered for Vinyl)/Masters",
        "{client}/{artist}/{title}/{date}");
    harness.model().destinations =
        std::vector<DeliveryDestination>{folder, DeliveryDestination::zip("/zips"), DeliveryDestination::cloud()};
    face->show();
    face->resize(face->minimumSizeHint());
    harness.draw();
    QApplication::processEvents();
    auto* list = face->destinations();
    ASSERT_EQ(list->count(), 3);
    const QRect inView = list->viewport()->rect();
    for (int at = 0; at < list->count(); ++at) {
        SCOPED_TRACE(at);
        const QPushButton* remove = face->removeButton(at);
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
    EXPECT_TRUE(label(0)->text().contains(QChar(0x2026))) << label(0)->text().toStdString();
    EXPECT_TRUE(label(0)->text().startsWith("Folder · /Volumes")) << label(0)->text().toStdString();
    EXPECT_TRUE(label(0)->text().endsWith("Masters")) << label(0)->text().toStdString();
    EXPECT_EQ(TessalyTest::shownToolTip(label(0)->toolTip()), whole);
    EXPECT_EQ(label(1)->text(), "Zip · /zips");
}

TEST_F(DeliverFaceView, DestinationsThatCannotBeReadAreSaidAboveTheListAsPlainText) {
    QLabel* notice = face->destinationsUnreadable();
    EXPECT_TRUE(notice->isHidden());
    const std::string said = "Your delivery destinations cannot be read from /home/e/.tessaly/destinations.json "
                             "(<b>not a list of destinations</b>). None are listed.";
    harness.model().destinations = std::vector<DeliveryDestination>{};
    harness.model().destinationsUnreadable = said;
    harness.draw();
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text().toStdString(), said);
    EXPECT_EQ(notice->textFormat(), Qt::PlainText);
    EXPECT_EQ(face->destinations()->count(), 0);

    harness.model().destinationsUnreadable = std::nullopt;
    EXPECT_TRUE(notice->isHidden());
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
            run("r2", "Full", 0, 0), {{"/deliveries/<b>2026-03-01</b>", "r1", "2026-03-01T09:10:11Z", {}, {}, true}}};
        ASSERT_TRUE(SupportTest::eventually([&] {
            harness.draw();
            harness.settle();
            return !harness.model().deliveryQuestion.get() && (!c.delivered || harness.model().toast.get());
        })) << "asked: " << text.toStdString() << ", question left: " << harness.model().deliveryQuestion.get().has_value()
            << ", toast: " << (harness.model().toast.get() ? harness.model().toast.get()->text : "none");
        EXPECT_EQ(text, "/deliveries/<b>2026-03-01</b>\nholds the delivery of the run printed 2026-03-01 "
                        "09.10.11Z\nReplace removes nothing");
        if (c.delivered) {
            EXPECT_EQ(harness.model().toast.get(),
                      AppModel::Toast::failure("no receipt passed QC; nothing to deliver"));
        } else {
            EXPECT_FALSE(harness.model().toast.get());
        }
    }
}

TEST_F(DeliverFaceView, TheQuestionNamesBothRunsToTheSecondAndWhatReplaceRemovesAndKeeps) {
    using Other = TessalyCore::DeliveryEngine::OtherDelivery;
    struct Case {
        const char* name;
        std::vector<Other> others;
        QString text, informative;
        QStringList buttons;
        std::vector<std::string> notes{};
    };
    const QString replaceOrKeep = "Replace it with the delivery of the run printed 2026-03-01 14.05.09Z, or keep both, "
                                  "this one beside it under a name with its print time?";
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
        TessalyTest::whenMessageBoxShows("otherDelivery", [&](QMessageBox* box) {
            text = box->text();
            informative = box->informativeText();
            for (auto* button : box->buttons())
                buttons << button->text();
            TessalyTest::clickButton("Cancel")(box);
        });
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
    std::ofstream(folder / file, std::ios::binary) << bytes;
    TessalyCore::PrintReceipt receipt;
    receipt.version = file.substr(0, file.find('.'));
    receipt.file = file;
    receipt.path = (folder / file).string();
    receipt.sha256 = TessalyCore::SHA256::hexOfFile(receipt.path);
    receipt.verdict.pass = true;
    return receipt;
}

TEST_F(DeliverFaceView, DeliveredTwiceToOneFolderReplaceShowsTheFilesItKeepsAndTheHistoryTheReplacedDelivery) {
    TessalyCoreTest::ScratchFolder scratch("deliver-twice");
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
    ASSERT_EQ(harness.model().toast.get(), AppModel::Toast::report("delivered 3 item(s)"));
    const auto place = destination / "Nightdrive";
    // The client edited the TV mix in place: Replace cannot prove it is the first run's.
    std::ofstream(place / "TV.wav", std::ios::app) << " edited";

    QString text;
    TessalyTest::whenMessageBoxShows("otherDelivery", [&text](QMessageBox* box) {
        text = box->text();
        TessalyTest::clickButton("Replace")(box);
    });
    ASSERT_TRUE(deliver(second)) << text.toStdString();
    EXPECT_EQ(harness.model().toast.get(), AppModel::Toast::report("delivered 2 item(s)"));
    EXPECT_TRUE(text.startsWith(QString::fromStdString(place.string()) +
                                "\nholds the delivery of the run printed 2026-03-01 14.05.09Z\nReplace removes "))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\nReplace keeps ") && text.contains("TV.wav")) << text.toStdString();
    EXPECT_EQ(TessalyCoreTest::readBytes(place / "TV.wav"), "first tv edited");
    EXPECT_EQ(TessalyCoreTest::readBytes(place / "Master.wav"), "second master");

    harness.draw();
    EXPECT_EQ(rowTexts(face->history(), 1).value(4),
              QString::fromStdString("replaced in " + place.string() + " by the delivery of 2026-03-14 12.00.00Z"));
}

