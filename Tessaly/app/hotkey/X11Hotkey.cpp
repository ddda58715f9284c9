#include "Tessaly/app/hotkey/X11Hotkey.hpp"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <cstdlib>
#include <vector>

// Xlib last: its macros (None, Bool, KeyPress, …) clash with names in Qt's headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace TessalyApp {

namespace {

// Errors of the grab requests land here while install() waits in XSync; Xlib calls the handler
// on the thread that made the requests, and only install() makes them.
thread_local bool grabRefused = false;

int noteGrabError(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) grabRefused = true;
    return 0;
}

/// The modifier bit that a key with `keysym` is mapped to, or 0.
unsigned modifierOf(Display* display, KeySym keysym) {
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0) return 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8 && !mask; ++modifier)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[modifier * map->max_keypermod + k] == code) mask = 1u << modifier;
    XFreeModifiermap(map);
    return mask;
}

unsigned xModifiers(unsigned ours) {
    unsigned mask = 0;
    if (ours & HotkeyChord::shift) mask |= ShiftMask;
    if (ours & HotkeyChord::control) mask |= ControlMask;
    if (ours & HotkeyChord::alt) mask |= Mod1Mask;
    if (ours & HotkeyChord::super) mask |= Mod4Mask;
    return mask;
}

unsigned ourModifiers(unsigned state) {
    unsigned ours = 0;
    if (state & ShiftMask) ours |= HotkeyChord::shift;
    if (state & ControlMask) ours |= HotkeyChord::control;
    if (state & Mod1Mask) ours |= HotkeyChord::alt;
    if (state & Mod4Mask) ours |= HotkeyChord::super;
    return ours;
}

} // namespace

struct X11Hotkey::Connection {
    Display* display = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    KeyCode space = 0;
    std::vector<unsigned> grabbed; // the masks held now
    HotkeyChord chord;

    ~Connection() {
        notifier.reset();
        if (display) XCloseDisplay(display);
    }

    void ungrab() {
        const Window root = DefaultRootWindow(display);
        for (const unsigned mask : grabbed)
            XUngrabKey(display, space, mask, root);
        grabbed.clear();
        XSync(display, False);
    }
};

X11Hotkey::X11Hotkey(QObject* parent) : GlobalHotkey(parent) {}

X11Hotkey::~X11Hotkey() = default;

bool X11Hotkey::install(HotkeyChord chord) {
    why_.clear();
    const auto noX11 = [this] {
        why_ = "The palette hotkey needs an X11 display: bind `tessaly --toggle-palette` to a key in "
               "the desktop's keyboard settings.";
        return false;
    };
    // A grab sees only the keys pressed in X11 windows: with the program's own windows on
    // Wayland (Qt's "wayland" platform beside XWayland) it would hold the key everywhere but
    // there, and the menus would give it up.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return noX11();
    if (!connection_) {
        const char* name = std::getenv("DISPLAY");
        Display* display = name && *name ? XOpenDisplay(name) : nullptr;
        if (!display) return noX11();
        connection_ = std::make_unique<Connection>();
        connection_->display = display;
        connection_->space = XKeysymToKeycode(display, XK_space);
        // Without detectable auto-repeat a held key sends release/press pairs, each a toggle.
        XkbSetDetectableAutoRepeat(display, True, nullptr);
        connection_->notifier =
            std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
        connect(connection_->notifier.get(), &QSocketNotifier::activated, this, &X11Hotkey::readEvents);
    }
    auto& connection = *connection_;
    Display* display = connection.display;
    connection.ungrab();
    connection.chord = chord;

    const unsigned locks = LockMask | modifierOf(display, XK_Num_Lock) | modifierOf(display, XK_Scroll_Lock);
    const Window root = DefaultRootWindow(display);
    grabRefused = false;
    auto* previous = XSetErrorHandler(noteGrabError);
    for (const unsigned mask : HotkeyChord::withEveryLock(xModifiers(chord.modifiers), locks)) {
        XGrabKey(display, connection.space, mask, root, True, GrabModeAsync, GrabModeAsync);
        connection.grabbed.push_back(mask);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    if (grabRefused) {
        connection.ungrab();
        why_ =
            chord.name() +
            " is taken by another program (many desktops open their window menu with it). Choose another "
            "palette hotkey, or bind `tessaly --toggle-palette` to a key in the desktop's keyboard settings.";
        return false;
    }
    return true;
}

void X11Hotkey::readEvents() {
    Display* display = connection_->display;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != KeyPress) continue;
        const bool isSpace = event.xkey.keycode == connection_->space;
        if (connection_->chord.matches(isSpace, ourModifiers(event.xkey.state))) Q_EMIT pressed();
    }
}

} // namespace TessalyApp
