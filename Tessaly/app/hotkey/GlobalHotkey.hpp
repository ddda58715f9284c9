#pragma once

#include "Tessaly/app/hotkey/HotkeyChord.hpp"

#include <QObject>
#include <string>

namespace TessalyApp {

/// A key press taken from the whole desktop, whichever program has the focus. The X11 grab
/// implements it; tests use a fake and emit `pressed` themselves. Main thread only.
class GlobalHotkey : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Replaces the current grab with `chord`. Returns false, with why() telling the user, when
    /// the desktop refused it (another program holds the key, or there is no X11 display).
    virtual bool install(HotkeyChord chord) = 0;

    /// Why the last install() failed; empty after a success.
    virtual std::string why() const = 0;

Q_SIGNALS:
    void pressed();
};

} // namespace TessalyApp
