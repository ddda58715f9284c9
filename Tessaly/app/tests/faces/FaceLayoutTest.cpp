#include "Tessaly/app/faces/DeliverFace.hpp"
#include "Tessaly/app/faces/PrintFace.hpp"
#include "Tessaly/app/faces/SessionFace.hpp"
#include "Tessaly/app/testing/ShellHarness.hpp"

#include <QSplitter>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(FaceLayout, TheFacesPanesKeepTheirMinimumWidthsWhenTheDividerIsDraggedAway) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QWidget>(TessalyModel::AppModel&)> make;
        int left, right; ///< the panes' minimum widths
    };
    const Case cases[] = {
        {"session", [](auto& model) { return std::make_unique<TessalyApp::SessionFace>(model); }, 320, 420},
        {"print", [](auto& model) { return std::make_unique<TessalyApp::PrintFace>(model); }, 380, 420},
        {"deliver", [](auto& model) { return std::make_unique<TessalyApp::DeliverFace>(model); }, 360, 420},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TessalyTest::ShellHarness harness;
        const auto face = c.make(harness.model());
        face->resize(1000, 600);
        face->show();
        harness.draw();
        auto* split = face->findChild<QSplitter*>();
        ASSERT_NE(split, nullptr);
        ASSERT_EQ(split->count(), 2);

        split->setSizes({0, 2000});
        harness.draw();
        EXPECT_GE(split->widget(0)->width(), c.left);
        EXPECT_TRUE(split->widget(0)->isVisible());

        split->setSizes({2000, 0});
        harness.draw();
        EXPECT_GE(split->widget(1)->width(), c.right);
        EXPECT_TRUE(split->widget(1)->isVisible());
    }
}

} // namespace
