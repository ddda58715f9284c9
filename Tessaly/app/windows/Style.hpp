#pragma once

class QWidget;
class QString;

namespace TessalyApp {

/// The few looks the windows share: type sizes and the colours of dimmed, warning, error and
/// step lines. Main thread only.
struct Style {
    static void headline(QWidget* widget);
    static void caption(QWidget* widget);
    static void smallCaption(QWidget* widget);
    static void monospaced(QWidget* widget);
    static void small(QWidget* widget); ///< a control in the small size

    /// Draws the widget's text in `colour` (one of the names below or a CSS colour), replacing
    /// the colour it had; nullptr: the primary text colour.
    static void colour(QWidget* widget, const char* colour);
    static void secondary(QWidget* widget) { colour(widget, dimmed); }
    static void tertiary(QWidget* widget) { colour(widget, faint); }

    static constexpr const char* dimmed = "palette(dark)";
    static constexpr const char* faint = "palette(mid)";
    static constexpr const char* red = "#d93025";
    static constexpr const char* orange = "#e8710a";
    static constexpr const char* blue = "#1a73e8";
    static constexpr const char* green = "#188038";
};

} // namespace TessalyApp
