#include "Tessaly/app/windows/ProjectWindow.hpp"

#include "Tessaly/app/faces/DeliverFace.hpp"
#include "Tessaly/app/faces/HistoryList.hpp"
#include "Tessaly/app/faces/PrintFace.hpp"
#include "Tessaly/app/faces/SessionFace.hpp"
#include "Tessaly/app/faces/SpecSheetFace.hpp"
#include "Tessaly/app/faces/SpecSheetTable.hpp"
#include "Tessaly/app/testing/HistoryLines.hpp"
#include "Tessaly/app/testing/MessageBoxAnswer.hpp"
#include "Tessaly/app/testing/ShellHarness.hpp"
#include "Tessaly/app/widgets/ToastBanner.hpp"
#include "Tessaly/app/windows/SettingsWindow.hpp"
#include "Tessaly/model/testing/DeliveryHarness.hpp"
#include "core/testing/InterruptedDelivery.hpp"
#include "core/testing/TestSupport.hpp"
#include "support/testing/Eventually.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QToolButton>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace {

using namespace std::chrono_literals;
using TessalyApp::ProjectWindow;
using TessalyModel::AppModel;

struct Window : ::testing::Test {
    TessalyTest::ShellHarness harness;
    int specOpened = 0;
    std::unique_ptr<ProjectWindow> window =
        std::make_unique<ProjectWindow>(harness.model(), *harness.main, actions());

    TessalyApp::ShellActions actions() {
        TessalyApp::ShellActions result;
        result.openSpec = [this] { ++specOpened; };
        return result;
    }
};

TEST_F(Window, EachSwitchMakesTheFaceAfreshAndDropsItsSwitches) {
    EXPECT_NE(qobject_cast<TessalyApp::SessionFace*>(window->face()), nullptr);
    window->faceButton(AppModel::Face::print)->click();
    EXPECT_EQ(harness.model().face.get(), AppModel::Face::print);
    harness.draw();
    QPointer<TessalyApp::PrintFace> print = qobject_cast<TessalyApp::PrintFace*>(window->face());
    ASSERT_TRUE(print);
    ASSERT_FALSE(print->versionRows().empty());
    const bool was = print->versionRows().front().toggle->isChecked();
    print->versionRows().front().toggle->click();

    harness.model().face = AppModel::Face::deliver; // a command moves the picker and swaps the face
    harness.draw();
    EXPECT_TRUE(window->faceButton(AppModel::Face::deliver)->isChecked());
    EXPECT_TRUE(print.isNull());
    EXPECT_NE(qobject_cast<TessalyApp::DeliverFace*>(window->face()), nullptr);

    window->faceButton(AppModel::Face::print)->click();
    harness.draw();
    auto* again = qobject_cast<TessalyApp::PrintFace*>(window->face());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->versionRows().front().toggle->isChecked(), was);
}

TEST_F(Window, TheToastCoversNoPartOfTheFaceAndBreaksNoWord) {
    window->resize(900, 640);
    window->show();
    harness.model().face = AppModel::Face::print;
    harness.draw();
    const QString text = "cannot list '/stems/no-such': No such file or directory";
    harness.model().toast = AppModel::Toast::failure(text.toStdString());
    harness.draw();
    ASSERT_TRUE(window->toast()->isVisible());
    const auto inWindow = [this](const QWidget* widget) {
        return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
    };
    // The face's controls (the Output row's "Change…", the log) stay uncovered.
    EXPECT_FALSE(inWindow(window->toast()).intersects(inWindow(window->face())));
    // Room enough for the text on one line: it is not wrapped, let alone inside a word.
    const int line = window->toast()->fontMetrics().lineSpacing();
    EXPECT_LT(window->toast()->contentsRect().height(), 2 * line) << window->toast()->width();
}

TEST_F(Window, InstallsTheSpecSheetOpenerWhenItAppears) {
    EXPECT_FALSE(harness.model().openSpecWindow);
    window->show();
    ASSERT_TRUE(harness.model().openSpecWindow);
    harness.model().openSpecWindow();
    EXPECT_EQ(specOpened, 1);
    window.reset(); // it stays after the window is gone
    harness.model().openSpecWindow();
    EXPECT_EQ(specOpened, 2);
}

TEST_F(Window, TheToastIsShownForFourSecondsOnTheModelsClock) {
    window->show();
    harness.model().toast = TessalyModel::AppModel::Toast::report("3/3 passed");
    harness.draw();
    EXPECT_TRUE(window->toast()->isVisible());
    EXPECT_EQ(window->toast()->text(), "3/3 passed");
    harness.main->advance(4s);
    EXPECT_EQ(harness.model().toast.get(), std::nullopt);
    EXPECT_FALSE(window->toast()->isVisible());

    harness.model().toast = TessalyModel::AppModel::Toast::report("delivered 2 item(s)");
    window.reset(); // closing the window clears what it shows
    EXPECT_EQ(harness.model().toast.get(), std::nullopt);
}

/// The texts of the labels of `widget` that show markup from outside, each of which must draw
/// it as its characters.
QStringList plainTextsShowingMarkup(const QWidget& widget) {
    QStringList texts;
    for (const auto* label : widget.findChildren<QLabel*>()) {
        if (!label->text().contains("<b>")) continue;
        texts << label->text();
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    return texts;
}

TEST_F(Window, TextFromFilesServersAndLinksIsDrawnAsItsCharactersInEveryFaceAndWindow) {
    // Names a stems folder, the DAW, a server or a link chose, each with markup in it.
    auto& model = harness.model();
    harness.connect({"<b>x</b> Bus"});
    auto ptsl = model.ptsl.get();
    ptsl.session->name = "Night <b>x</b>";
    model.ptsl = ptsl;
    model.toast = AppModel::Toast::failure("no version of Full matches <b>x</b>");
    TessalyCore::StemInventory inventory;
    inventory.folder = "/stems/<b>Song";
    TessalyCore::StemFile stem;
    stem.name = "<b>Kick";
    stem.problem = "not a WAV file";
    inventory.files = {stem};
    model.inventory = inventory;
    auto lists = model.printLists.get();
    ASSERT_FALSE(lists.empty());
    ASSERT_FALSE(lists.front().versions.empty());
    lists.front().versions.front().name = "<b>x</b> master";
    model.printLists = lists;
    model.selectedList = lists.front().name;
    TessalyCore::PrintRun run;
    run.id = "r1";
    run.session = "<b>x</b>";
    run.list = "Full";
    run.directory = "/out/<b>x</b>";
    model.runs = std::vector<TessalyCore::PrintRun>{run};
    model.destinations = std::vector<TessalyCore::DeliveryDestination>{
        TessalyCore::DeliveryDestination::folder("/clients/<b>x</b>", "{title}")};
    auto sheet = model.specSheet.get();
    sheet.title = "<b>x</b> sheet";
    TessalyCore::SpecRow row;
    row.id = "r";
    row.target = "<b>x</b> target";
    row.kind = "platform";
    row.notes = "<b>x</b> notes";
    sheet.rows = {row};
    model.specSheet = sheet;
    model.cloudError = "<b>x</b> is unreachable";
    harness.draw();

    struct Case {
        const char* name;
        AppModel::Face face;
        QStringList shown;
    };
    const Case cases[] = {
        {"session", AppModel::Face::session, {"1 stem in <b>Song", "⚠︎ <b>Kick: not a WAV file"}},
        {"print", AppModel::Face::print, {"<b>x</b> master"}},
        {"deliver", AppModel::Face::deliver, {}},
    };
    window->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.toast = AppModel::Toast::failure("no version of Full matches <b>x</b>");
        model.face = c.face;
        harness.draw();
        const auto texts = plainTextsShowingMarkup(*window);
        for (const auto& text : c.shown + QStringList{"no version of Full matches <b>x</b>"})
            EXPECT_TRUE(texts.contains(text)) << text.toStdString() << " in " << texts.join(" | ").toStdString();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& text) {
            return text.contains("Night <b>x</b>");
        })) << "the connection pill";
    }

    // The History's lines are drawn by its delegate as text laid out character for character.
    TessalyApp::DeliverFace deliver(model);
    harness.draw();
    EXPECT_EQ(deliver.historyRows().index(0).data().toString().split('\n').mid(0, 3),
              (QStringList{"<b>x</b> · Full", deliver.historyRows().row(0).lines[1].text.c_str(), "/out/<b>x</b>"}));

    TessalyApp::SpecSheetFace spec(model, {});
    EXPECT_EQ(plainTextsShowingMarkup(spec), (QStringList{"<b>x</b> sheet", "<b>x</b> is unreachable"}));
    // The table's cells are drawn by an item view's delegate, which draws text as it is.
    EXPECT_EQ(spec.rows()->index(0, TessalyApp::SpecSheetTable::target).data().toString(), "<b>x</b> target");
    EXPECT_EQ(spec.rows()->index(0, TessalyApp::SpecSheetTable::notes).data().toString(), "<b>x</b> notes");
    Support::Published<std::string> trouble;
    TessalyApp::SettingsWindow settings(model, trouble, {});
    EXPECT_EQ(plainTextsShowingMarkup(settings), (QStringList{"Night <b>x</b>", "<b>x</b> Bus"}));
}

} // namespace

namespace {

namespace fs = std::filesystem;
using TessalyApp::DeliverFace;
using TessalyCore::PrintRun;

constexpr char forgetAction[] = "Forget Tessaly's Record…";

/// Every entry below `folder` with its bytes (a folder's empty): what forgetting must not change.
std::map<std::string, std::string> entriesBelow(const fs::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        found[fs::relative(entry.path(), folder).string()] =
            entry.is_regular_file() ? TessalyCoreTest::readBytes(entry.path()) : std::string();
    return found;
}

/// The earlier run delivered to the place, then a Replace of it by the later run killed once it
/// had staged its copies, and those copies and the place's delivery document lost before the next
/// start: the engineer's record can be neither finished nor taken back, so it stays and History
/// marks the place. The window shows the Deliver face.
struct RecordLeftInThePlace {
    TessalyModelTest::DeliveryHarness harness;
    PrintRun earlier, later;
    fs::path staging;
    std::unique_ptr<ProjectWindow> window;
    DeliverFace* face = nullptr;

    RecordLeftInThePlace() {
        AppModel& first = harness.start();
        earlier = harness.printed("RUN-EARLIER", "the first master");
        later = harness.printed("RUN-LATER", "the second master");
        later.startedAt = "2026-03-14T11:30:00Z";
        TessalyCore::LocalStore(harness.storeRoot).saveRun(later);
        first.deliver(earlier);
        harness.settle();
        staging = TessalyCoreTest::leaveInterruptedDelivery(first.ledger(), later, harness.root, harness.levels);
        for (const auto& entry : fs::recursive_directory_iterator(staging))
            if (entry.is_regular_file()) fs::remove(entry.path());
        fs::remove(harness.place / "delivery.kelo");
        harness.start();
        harness.settle();
        window = std::make_unique<ProjectWindow>(*harness.model, *harness.main, TessalyApp::ShellActions{});
        window->resize(1080, 680);
        window->show();
        harness.model->face = AppModel::Face::deliver;
        TessalyTest::ShellHarness::draw();
        face = qobject_cast<DeliverFace*>(window->face());
        // The rows are laid out, so a point falls on a line.
        TessalyTest::ShellHarness::draw();
    }

    /// The History row of the earlier run.
    int earlierRow() const {
        for (int row = 0; row < face->historyRows().rowCount(); ++row)
            if (face->historyRows().row(row).runId == earlier.id) return row;
        return -1;
    }
    /// The context menu over the earlier run's line about `place` (empty: the line of its
    /// delivery, which names no place); null when the row has no such line or nothing is offered
    /// there.
    std::unique_ptr<QMenu> menuOver(const std::string& place) const {
        const int row = earlierRow();
        if (row < 0) return nullptr;
        const auto& lines = face->historyRows().row(row).lines;
        for (std::size_t line = 0; line < lines.size(); ++line)
            if (!lines[line].deliveryId.empty() && lines[line].place == place)
                return std::unique_ptr<QMenu>(face->rowMenu(row, TessalyTest::lineRect(*face, row, line).center()));
        return nullptr;
    }
};

QAction* actionNamed(const QMenu* menu, const QString& text) {
    if (!menu) return nullptr;
    for (auto* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

} // namespace

// History's line about the place offers to forget the engineer's record only where the ledger
// keeps one for that place, however the line spells it; a line naming no place, the folder
// above, or a place beside offers nothing.
TEST(ForgetFromHistory, ARowLineOffersForgetOnlyForAPlaceTheRecordHolds) {
    RecordLeftInThePlace given;
    auto& model = *given.harness.model;
    ASSERT_NE(given.face, nullptr);
    ASSERT_EQ(model.ledger().all().size(), 1u) << "the start could carry the record out neither way";
    ASSERT_GE(given.earlierRow(), 0);
    const std::string deliveryId = given.harness.recordsOf(given.earlier.id).front().id;
    ASSERT_EQ(model.absentDeliveries.get(),
              (std::vector<AppModel::Absent>{{deliveryId, given.harness.place.string(), true}}));

    struct Case {
        const char* name;
        std::optional<std::string> marked; ///< the place History marks; none: the delivery's own line
        bool offered;
    };
    const fs::path place = given.harness.place;
    const Case cases[] = {
        {"the place the record holds", place.string(), true},
        {"that place spelt with a closing slash", place.string() + "/", true},
        {"that place spelt through its own folder", (place.parent_path() / "." / place.filename()).string(), true},
        {"the folder above it", place.parent_path().string(), false},
        {"a place beside it", (place.parent_path() / "Day Drive").string(), false},
        {"the delivery's own line, which names no place", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.absentDeliveries = c.marked ? std::vector<AppModel::Absent>{{deliveryId, *c.marked}}
                                          : std::vector<AppModel::Absent>{};
        TessalyTest::ShellHarness::draw();
        const auto menu = given.menuOver(c.marked.value_or(""));
        EXPECT_EQ(actionNamed(menu.get(), forgetAction) != nullptr, c.offered);
    }
}

// Forget asks first, from History's line and from the failure toast's button alike, saying what
// stays and what Tessaly then no longer does; the answer alone decides whether the record goes,
// and nothing in the place changes either way.
TEST(ForgetFromHistory, ForgettingAsksFirstFromEveryDoorAndChangesNothingInThePlace) {
    struct Case {
        const char* name;
        bool fromToast;
        const char* answer;
        std::size_t recordsAfter;
        bool said;
    };
    const Case cases[] = {
        {"Cancel keeps the record", false, "Cancel", 1, false},
        {"Forget removes it", false, "Forget", 0, true},
        {"Cancel on the toast's Forget keeps the record", true, "Cancel", 1, false},
        {"Forget on the toast's Forget removes it", true, "Forget", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordLeftInThePlace given;
        auto& [harness, earlier, later, staging, window, face] = given;
        ASSERT_NE(face, nullptr);
        // The failure a delivery there ends with while the record cannot be carried out.
        const std::string failure = "the delivery there was interrupted and cannot be carried out";
        harness.model->toast = c.fromToast ? std::optional<AppModel::Toast>(AppModel::Toast{
                                                 failure, AppModel::Toast::Kind::failure, harness.place.string()})
                                           : std::nullopt;
        TessalyTest::ShellHarness::draw();
        const auto before = entriesBelow(harness.root);
        const auto menu = given.menuOver(harness.place.string());
        QAction* forget = actionNamed(menu.get(), forgetAction);
        ASSERT_NE(forget, nullptr);
        ASSERT_EQ(window->toast()->forget()->isVisible(), c.fromToast);

        QString text, informative, defaultButton;
        TessalyTest::whenMessageBoxShows("forgetRecord", [&](QMessageBox* box) {
            text = box->text();
            informative = box->informativeText();
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            TessalyTest::clickButton(c.answer)(box);
        });
        if (c.fromToast)
            window->toast()->forget()->click();
        else
            forget->trigger();
        // The record is read on the worker before the question is asked.
        ASSERT_TRUE(SupportTest::eventually([&, &harness = harness] {
            QApplication::processEvents();
            harness.settle();
            return !text.isEmpty();
        }));
        harness.settle();

        const QString place = QString::fromStdString("'" + harness.place.string() + "'");
        EXPECT_EQ(text, "Forget Tessaly's record of the interrupted delivery of the run printed 2026-03-14 11.30.00Z "
                        "into " + place + "?");
        EXPECT_EQ(informative, "Nothing in " + place + " changes: what that delivery left there stays as it is, for "
                               "you to look at. Tessaly will no longer finish that delivery, nor take " + place +
                               " back to the delivery of the run printed 2026-03-14 09.20.11Z it was replacing.");
        EXPECT_EQ(defaultButton, "Cancel");
        EXPECT_EQ(harness.model->ledger().all().size(), c.recordsAfter);
        EXPECT_EQ(entriesBelow(harness.root), before);
        const auto toast = harness.model->toast.get();
        ASSERT_EQ(toast.has_value(), c.said || c.fromToast);
        if (!c.said && toast) {
            EXPECT_EQ(toast->text, failure);
        }
        if (c.said) {
            // The earlier delivery's print and receipt, which the record would have replaced.
            const std::string print = earlier.receipts.front().file;
            EXPECT_EQ(toast->text,
                      "Tessaly's record of the interrupted delivery of the run printed 2026-03-14 11.30.00Z into '" +
                          harness.place.string() +
                          "' is forgotten; nothing in that place was changed; '" + harness.place.string() +
                          "' still holds, as they are: '" + staging.filename().string() + "', '" + print +
                          "', '" + print + ".receipt.kelo' ('" + staging.filename().string() +
                          "' is the delivery's own temporary folder, with the copies it was moving). Tessaly keeps "
                          "what it knows it placed there: its temporary folder goes at Tessaly's next start, and the "
                          "next delivery there names the rest in its question; Replace takes it away, each file only "
                          "while it holds the bytes Tessaly placed; Keep Both goes beside it; nothing else there is "
                          "touched");
        }
        EXPECT_EQ(actionNamed(given.menuOver(harness.place.string()).get(), forgetAction) != nullptr,
                  c.recordsAfter == 1)
            << "offered while, and only while, the record is kept";
    }
}
