#include "Tessaly/app/windows/ProjectWindow.hpp"

#include "Tessaly/app/faces/DeliverFace.hpp"
#include "Tessaly/app/faces/HistoryList.hpp"
#include "Tessaly/app/faces/PrintFace.hpp"
#include "Tessaly/app/faces/SessionFace.hpp"
#include "Tessaly/app/faces/SpecSheetFace.hpp"
#include "Tessaly/app/faces/SpecSheetTable.hpp"
#include "Tessaly/app/testing/ShellHarness.hpp"
#include "Tessaly/app/widgets/ToastBanner.hpp"
#include "Tessaly/app/windows/SettingsWindow.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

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
