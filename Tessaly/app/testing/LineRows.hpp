#pragma once

// Checks on a list of one-line rows as the view lays them out: whether a row keeps inside the
// list's width (so the view cuts a long line with "…" instead of running it off the edge), is
// as tall as its font, and carries its whole line in its tooltip.

#include "Tessaly/app/testing/ShownToolTip.hpp"

#include <QFontMetrics>
#include <QListWidget>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace TessalyTest {

/// The font the list draws `row` in.
inline QFont rowFont(const QListWidget& list, int row) {
    const auto* item = list.item(row);
    return item->data(Qt::FontRole).isValid() ? item->font() : list.font();
}

/// True when row `row`'s line is wider than the row the list gives it, so only part of it shows.
inline bool isTooLongForItsRow(const QListWidget& list, int row) {
    return QFontMetrics(rowFont(list, row)).horizontalAdvance(list.item(row)->text()) >
           list.visualItemRect(list.item(row)).width();
}

/// Row `row` lies within the list's width, without a horizontal scroll bar, is at least as tall
/// as its font's line and has its whole text as its tooltip.
inline ::testing::AssertionResult fitsTheList(const QListWidget& list, int row) {
    const auto* item = list.item(row);
    const QRect rect = list.visualItemRect(item);
    const int width = list.viewport()->width();
    if (rect.left() < 0 || rect.right() >= width)
        return ::testing::AssertionFailure() << "row " << row << " spans x " << rect.left() << " to "
                                             << rect.right() << " in a list " << width << " wide";
    if (list.horizontalScrollBar()->maximum() > 0)
        return ::testing::AssertionFailure() << "the list scrolls sideways";
    const int needed = QFontMetrics(rowFont(list, row)).height();
    if (rect.height() < needed)
        return ::testing::AssertionFailure() << "row " << row << " is " << rect.height() << " high, its font "
                                             << needed;
    if (shownToolTip(item->toolTip()) != item->text())
        return ::testing::AssertionFailure() << "row " << row << "'s tooltip is \"" << item->toolTip().toStdString()
                                             << "\", not its line";
    return ::testing::AssertionSuccess();
}

} // namespace TessalyTest
