#include "Tessaly/app/widgets/PlainToolTip.hpp"

#include <QWidget>

namespace TessalyApp {

QString PlainToolTip::of(const QString& text) {
    if (text.isEmpty()) return {};
    // Always markup, so Qt never guesses: the escaped text inside a paragraph that keeps its
    // white space and line breaks as they are.
    return "<p style='white-space:pre-wrap'>" + text.toHtmlEscaped() + "</p>";
}

void PlainToolTip::set(QWidget* widget, const QString& text) {
    widget->setToolTip(of(text));
}

} // namespace TessalyApp
