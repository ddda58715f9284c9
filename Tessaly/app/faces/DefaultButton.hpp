#pragma once

class QPushButton;

namespace TessalyApp {

/// Makes `button` the default button of the window it is in: Return or Enter anywhere in that
/// window presses it while it is visible and enabled, except in a chooser, where Return picks
/// the chosen item and presses nothing. Widgets have default buttons only in
/// dialogs; the faces live in a main window. Main thread only.
void makeDefault(QPushButton* button);

} // namespace TessalyApp
