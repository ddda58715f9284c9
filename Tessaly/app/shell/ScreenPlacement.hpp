#pragma once

#include <QRect>

class QWidget;

namespace TessalyApp {

/// Where a window opens: a window manager may place a new window so that its lower part lies
/// below the screen's bottom edge (past the panel), where the engineer cannot reach its buttons.
class ScreenPlacement {
public:
    /// Room kept for the window's frame (title bar and borders), which is unknown until the
    /// window manager has decorated it.
    static constexpr int frameRoom = 48;

    /// The geometry for a window of `size` (and `minimum`) inside `area`: no larger than the area
    /// leaves room for with its frame (but never below the minimum), centred in it.
    static QRect inside(const QRect& area, QSize size, QSize minimum);

    /// Resizes and moves `window`, not yet shown, inside the available area of the screen under
    /// the pointer (the primary screen when none is).
    static void place(QWidget& window);
};

} // namespace TessalyApp
