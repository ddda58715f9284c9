#pragma once

class QPushButton;

namespace TessalyApp {

/// Makes `button` the default button of the window it is in: Return or Enter anywhere in that
/// window presses it while it is visible and enabled. Widgets have default buttons only in
/// dialogs; the faces live in a main window. Main thread only.
void makeDefault(QPushButton* button);

} // namespace TessalyApp
