/*
 * Texts and flags share one map, so a key holds a single value of a single kind and the last write
 * wins.
 */
#include "Tessaly/model/MemorySettings.hpp"

namespace TessalyModel {

std::optional<std::string> MemorySettings::text(std::string_view key) const {
    const auto found = values_.find(key);
    // A key that holds a flag reads as unset here, where std::get alone would throw.
    if (found == values_.end() || !std::holds_alternative<std::string>(found->second)) return std::nullopt;
    return std::get<std::string>(found->second);
}

void MemorySettings::setText(std::string_view key, std::string value) {
    // Replaces a flag under the same key too, after which flag() finds nothing there.
    values_.insert_or_assign(std::string(key), std::move(value));
}

std::optional<bool> MemorySettings::flag(std::string_view key) const {
    const auto found = values_.find(key);
    if (found == values_.end() || !std::holds_alternative<bool>(found->second)) return std::nullopt;
    return std::get<bool>(found->second);
}

void MemorySettings::setFlag(std::string_view key, bool value) {
    values_.insert_or_assign(std::string(key), value);
}

} // namespace TessalyModel
