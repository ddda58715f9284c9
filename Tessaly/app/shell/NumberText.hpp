#pragma once

#include <string>

namespace TessalyApp {

/// `value` through a printf-style format with one double conversion ("%.1f", "%+.1f",
/// "%.0f ± %.1f" takes two, see the overload), always with "." as the decimal separator,
/// whatever the process locale says. Pure: any thread.
std::string numberText(const char* format, double value);
std::string numberText(const char* format, double first, double second);

/// Makes the C library format and read numbers in the C locale again. QApplication sets the
/// whole process locale from the environment, and under de_DE a "%.1f" anywhere below the
/// shell would then write a comma into texts and files. Called once after QApplication is made.
void keepCNumbers();

} // namespace TessalyApp
