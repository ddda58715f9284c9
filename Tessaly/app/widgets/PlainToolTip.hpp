#pragma once

#include <QString>

class QWidget;

namespace TessalyApp {

/// Tooltips that show their text as it is. Qt draws a tooltip that merely looks like markup as
/// rich text, so a file name, a workspace note or a plan line holding "<b>" or "<img src=…>"
/// would be drawn bold or fetch an image. Every tooltip that carries data goes through here.
/// Main thread only.
struct PlainToolTip {
    /// `text` as a tooltip Qt shows character for character, its line breaks kept and long lines
    /// wrapped at spaces; an empty text stays empty (no tooltip).
    static QString of(const QString& text);
    /// Sets `widget`'s tooltip to of(`text`).
    static void set(QWidget* widget, const QString& text);
};

} // namespace TessalyApp
