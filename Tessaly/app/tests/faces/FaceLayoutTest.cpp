/*
 * Drags the splitter handle of three faces far past both ends with synthetic mouse events and
 * checks that neither pane ends up narrower than its listed minimum.
 */
#include "Tessaly/app/faces/DeliverFace.hpp"
#include "Tessaly/app/faces/PrintFace.hpp"
#include "Tessaly/app/faces/SessionFace.hpp"
#include "Tessaly/app/testing/ShellHarness.hpp"

#include <QMouseEvent>
#include <QSplitter>
#include <QTest>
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
        // Each case gets its own harness, declared before the face so that the face, built from
        // the harness's model, is destroyed first.
        TessalyTest::ShellHarness harness;
        const auto face = c.make(harness.model());
        // 1000 pixels exceeds the largest pair of minimums, 380 + 420 = 800, so the divider has
        // room to travel.
        face->resize(1000, 600);
        face->show();
        harness.draw();
        auto* split = face->findChild<QSplitter*>();
        ASSERT_NE(split, nullptr);
        ASSERT_EQ(split->count(), 2);

        // Dragged by its handle as far as it goes, each way.
        const auto drag = [&](int to) {
            // Handle 0 is always hidden in a QSplitter; handle 1 sits between the two panes.
            auto* handle = split->handle(1);
            const QPoint grip = handle->rect().center();
            QTest::mousePress(handle, Qt::LeftButton, {}, grip);
            // The held-buttons argument must include the left button, since the splitter handle
            // ignores moves without it.
            QMouseEvent move(QEvent::MouseMove, QPointF(grip.x() + to, grip.y()),
                             handle->mapToGlobal(QPointF(grip.x() + to, grip.y())), Qt::LeftButton,
                             Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &move);
            QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(grip.x() + to, grip.y()));
            harness.draw();
        };
        // A collapsible pane would snap to 0 here and fail the check.
        drag(-2000);
        EXPECT_GE(split->sizes().at(0), c.left);

        drag(2000);
        EXPECT_GE(split->sizes().at(1), c.right);
    }
}

} // namespace
