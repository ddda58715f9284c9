/*
 * Sets fonts and text colours on widgets; the scaled sizes are multiples of the application font's
 * size, not of the widget's own, so applying a look twice changes nothing more.
 */
#include "Tessaly/app/windows/Style.hpp"

#include <QFontDatabase>
#include <QWidget>

namespace TessalyApp {

namespace {

void scaleFont(QWidget* widget, double factor, bool bold = false) {
    auto font = widget->font();
    font.setPointSizeF(QFont().pointSizeF() * factor);
    font.setBold(bold);
    widget->setFont(font);
}

} // namespace

void Style::headline(QWidget* widget) {
    scaleFont(widget, 1.05, true);
}

void Style::caption(QWidget* widget) {
    scaleFont(widget, 0.85);
}

void Style::smallCaption(QWidget* widget) {
    scaleFont(widget, 0.75);
}

void Style::monospaced(QWidget* widget) {
    auto font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(widget->font().pointSizeF());
    widget->setFont(font);
}

void Style::small(QWidget* widget) {
    scaleFont(widget, 0.85);
}

// Replaces the widget's whole style sheet, so other rules set on it are lost; the textColour
// property keeps the colour as given.
void Style::colour(QWidget* widget, const char* colour) {
    widget->setStyleSheet(colour ? QString("color: %1;").arg(colour) : QString());
    widget->setProperty("textColour", colour ? QString(colour) : QString());
}

} // namespace TessalyApp
