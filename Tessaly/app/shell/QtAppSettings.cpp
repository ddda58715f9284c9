/*
 * Reads and writes texts and flags by key through one QSettings object, which either constructor
 * sets up. An absent key reads as nullopt, so a caller can tell it from a stored false.
 */
#include "Tessaly/app/shell/QtAppSettings.hpp"

namespace TessalyApp {

namespace {

QString keyOf(std::string_view key) {
    // The size goes along because a string_view need not end in a null.
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

} // namespace

QtAppSettings::QtAppSettings()
    : settings_(
          std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Tessaly", "Tessaly")) {}

QtAppSettings::QtAppSettings(const QString& file)
    : settings_(std::make_unique<QSettings>(file, QSettings::IniFormat)) {}

std::optional<std::string> QtAppSettings::text(std::string_view key) const {
    const auto value = settings_->value(keyOf(key));
    if (!value.isValid()) return std::nullopt;
    return value.toString().toStdString();
}

void QtAppSettings::setText(std::string_view key, std::string value) {
    settings_->setValue(keyOf(key), QString::fromStdString(value));
    // Without this the write would wait for a later event loop turn or the destructor.
    settings_->sync();
}

std::optional<bool> QtAppSettings::flag(std::string_view key) const {
    const auto value = settings_->value(keyOf(key));
    if (!value.isValid()) return std::nullopt;
    // The file keeps every value as text; only the two words of a flag read as one.
    const auto text = value.toString();
    if (text == "true") return true;
    if (text == "false") return false;
    // Other words, such as "1" or "True", count as unset, not as false.
    return std::nullopt;
}

void QtAppSettings::setFlag(std::string_view key, bool value) {
    settings_->setValue(keyOf(key), value);
    settings_->sync();
}

} // namespace TessalyApp
