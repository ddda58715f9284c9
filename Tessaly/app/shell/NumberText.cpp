/*
 * Formats doubles through fmt and sets the process's number conventions to C.
 */
#include "Tessaly/app/shell/NumberText.hpp"

#include <QLocale>
#include <clocale>
#include <fmt/printf.h>

namespace TessalyApp {

// fmt's printf formats without consulting the locale.
std::string numberText(const char* format, double value) {
    return fmt::sprintf(format, value);
}

std::string numberText(const char* format, double first, double second) {
    return fmt::sprintf(format, first, second);
}

void keepCNumbers() {
    // Only the numeric category changes; the other categories keep what the environment chose.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}

} // namespace TessalyApp
