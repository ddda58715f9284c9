/*
 * Caps a window's size to the screen's available area less the frame room, then centres it there;
 * without a screen the window stays as it is.
 */
#include "Tessaly/app/shell/ScreenPlacement.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace TessalyApp {

QRect ScreenPlacement::inside(const QRect& area, QSize size, QSize minimum) {
    const QSize room(std::max(area.width() - frameRoom, 1), std::max(area.height() - frameRoom, 1));
    // The minimum is applied last, so it wins. A 1400 × 900 window with a small minimum in a 1280
    // × 800 area becomes 1232 × 752, at offset 24, 24.
    size = size.boundedTo(room).expandedTo(minimum);
    // Centred, the frame's title bar finds its room above the window's own top edge.
    const int x = area.left() + std::max((area.width() - size.width()) / 2, 0);
    // A minimum larger than the area would give a negative offset; 0 keeps the top edge inside.
    const int y = area.top() + std::max((area.height() - size.height()) / 2, 0);
    return {QPoint(x, y), size};
}

void ScreenPlacement::place(QWidget& window) {
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect geometry = inside(screen->availableGeometry(), window.size(), window.minimumSize());
    if (geometry.size() != window.size()) window.resize(geometry.size());
    window.move(geometry.topLeft());
}

} // namespace TessalyApp
