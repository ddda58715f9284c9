#pragma once

// Where the Deliver face draws a History line, for a test that points at it (its tooltip, its
// context menu).

#include "Tessaly/app/faces/DeliverFace.hpp"
#include "Tessaly/app/faces/HistoryDelegate.hpp"
#include "Tessaly/app/faces/HistoryList.hpp"

#include <QListView>
#include <QRect>
#include <cstddef>

namespace TessalyTest {

/// Where line `line` of History row `row` is drawn, in the list's viewport; empty for none.
inline QRect lineRect(const TessalyApp::DeliverFace& face, int row, std::size_t line) {
    QListView* view = face.history();
    const QModelIndex index = view->model()->index(row, 0);
    for (const auto& placed :
         TessalyApp::HistoryDelegate::layout(face.historyRows().row(row), view->visualRect(index), view->font()))
        if (placed.line == line) return placed.text;
    return {};
}

} // namespace TessalyTest
