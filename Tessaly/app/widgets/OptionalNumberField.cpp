#include "Tessaly/app/widgets/OptionalNumberField.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace TessalyApp {

OptionalNumberField::OptionalNumberField(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        value_ = parse(text.toStdString());
        Q_EMIT edited(value_);
    });
}

void OptionalNumberField::setValue(std::optional<double> value) {
    value_ = value;
    setText(value ? QString::fromStdString(format(*value)) : QString());
}

std::optional<double> OptionalNumberField::parse(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    // strtod reads signs, exponents and hexadecimal numbers; the C locale fixes the separator.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    const double number = strtod_l(text.c_str(), &end, cLocale);
    if (end == text.c_str() || end != text.c_str() + text.size()) return std::nullopt;
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

std::string OptionalNumberField::format(double value) {
    char buffer[64];
    // Plain notation between 1e-4 and 2^53, exponent form outside; both the shortest text that
    // reads back as the same number.
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (plain && text.find('.') == std::string::npos) text += ".0";
    return text;
}

} // namespace TessalyApp
