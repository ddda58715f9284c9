/*
 * Lays out a narrow list with two text lines and one widget row, then checks the row widths, the
 * tooltip and the widget's place. The list is shown and events are processed first, so that the
 * geometry is settled when it is measured.
 */
#include "Tessaly/app/widgets/LineList.hpp"

#include "Tessaly/app/testing/LineRows.hpp"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

using TessalyApp::LineList;

TEST(LineList, RowsTakeTheListsWidthAndALinesTooltipFollowsItsText) {
    LineList list;
    list.resize(200, 200);
    list.addLine("short");
    auto* changing = list.addLine("a line of text much longer than the two hundred pixels of this list", "#e8710a");
    auto* label = new QLabel("a row widget");
    // The margins add 20 pixels to the label's height hint, so a row sized for bare text would be
    // too low and fail the height check.
    label->setContentsMargins(0, 10, 0, 10);
    list.addRow(label);
    list.show();
    QApplication::processEvents();

    EXPECT_TRUE(TessalyTest::isTooLongForItsRow(list, 1));
    for (const int row : {0, 1})
        EXPECT_TRUE(TessalyTest::fitsTheList(list, row));
    EXPECT_EQ(changing->foreground().color(), QColor("#e8710a"));
    changing->setText("renewed");
    EXPECT_EQ(TessalyTest::shownToolTip(changing->toolTip()), "renewed");

    const QRect widgetRow = list.visualItemRect(list.item(2));
    EXPECT_EQ(widgetRow.width(), list.viewport()->width());
    EXPECT_GE(widgetRow.height(), label->sizeHint().height());
    EXPECT_EQ(label->geometry(), widgetRow);
}

} // namespace
