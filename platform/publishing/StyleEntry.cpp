#include "platform/publishing/StyleEntry.hpp"

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoder.hpp"

#include <algorithm>

namespace KeloAPIKit {

nlohmann::ordered_json StyleEntry::toJSON() const { return KeloWire::writeFields(*this); }

StyleEntry StyleEntry::fromJSON(const nlohmann::json& json, const Support::CodingPath& at) {
    // Tokens and fonts that cannot be read are dropped before the strict read, which then sees
    // them as missing; what they held is still read tolerantly below.
    nlohmann::json strict = json;
    if (strict.is_object()) {
        strict.erase("tokens");
        strict.erase("fonts");
    }
    StyleEntry entry = KeloWire::readFields<StyleEntry>(strict, at);
    entry.tokens = KeloWire::tolerant<std::map<std::string, std::string>>(json, "tokens", at).value_or(
        std::map<std::string, std::string>{});
    entry.fonts = KeloWire::tolerant<StyleFonts>(json, "fonts", at);
    if (KeloWire::isAbsent(json, "label")) entry.label = entry.key;
    return entry;
}

std::optional<StyleEntry> StyleRegistry::entry(std::string_view key) const {
    const auto found = std::find_if(styles.begin(), styles.end(), [&](const StyleEntry& e) { return e.key == key; });
    if (found == styles.end()) return std::nullopt;
    return *found;
}

std::vector<StyleEntry> StyleRegistry::entries(std::string_view origin) const {
    std::vector<StyleEntry> out;
    std::copy_if(styles.begin(), styles.end(), std::back_inserter(out),
                 [&](const StyleEntry& e) { return e.origin == origin; });
    return out;
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::StyleFonts>;
template struct Support::RecordCoding<KeloAPIKit::StyleRegistry>;
template struct Support::RecordCoding<KeloAPIKit::AppStyle>;
template struct Support::RecordCoding<KeloAPIKit::AppStyleResult>;
