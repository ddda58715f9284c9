#pragma once

#include "support/coding/CodingPath.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// The fonts of a style: font stacks for headings and text, and a style sheet to import.
struct StyleFonts {
    std::optional<std::string> display, body, importUrl;

    bool operator==(const StyleFonts&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"display", &StyleFonts::display}, Field{"body", &StyleFonts::body},
                          Field{"import_url", &StyleFonts::importUrl}};
    }
};

/// One style of the catalogue, identified by `key`. Tokens and fonts are read tolerantly: a
/// value that cannot be read leaves no tokens or no fonts and the rest of the entry stands.
struct StyleEntry {
    std::string key;
    /// The display name; the key when the catalogue gives none.
    std::string label;
    std::string description;
    std::string origin = "builtin";
    /// CSS custom property names and their values.
    std::map<std::string, std::string> tokens;
    std::optional<StyleFonts> fonts;
    /// The accent colour.
    std::optional<std::string> accent;
    std::vector<std::string> tags;
    std::optional<std::string> previewDoc;
    /// The style belongs to the signed-in user.
    bool isMine = false;

    /// The known origins, in catalogue order; decoding does not check against them.
    static constexpr std::array<std::string_view, 3> origins{"builtin", "curated", "user"};

    bool operator==(const StyleEntry&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = StyleEntry;
        return std::tuple{Field{"key", &T::key},
                          Field{"label", &T::label, Presence::defaulted},
                          Field{"description", &T::description, Presence::defaulted},
                          Field{"origin", &T::origin, Presence::defaulted},
                          Field{"tokens", &T::tokens, Presence::defaulted},
                          Field{"fonts", &T::fonts},
                          Field{"accent", &T::accent},
                          Field{"tags", &T::tags, Presence::defaulted},
                          Field{"preview_doc", &T::previewDoc},
                          Field{"is_mine", &T::isMine, Presence::defaulted}};
    }
    nlohmann::ordered_json toJSON() const;
    static StyleEntry fromJSON(const nlohmann::json& json, const Support::CodingPath& at);
};

/// The style catalogue; without "styles" it is empty.
struct StyleRegistry {
    std::vector<StyleEntry> styles;

    /// The first entry whose key is exactly `key`.
    std::optional<StyleEntry> entry(std::string_view key) const;
    /// Every entry whose origin is exactly `origin`, in catalogue order.
    std::vector<StyleEntry> entries(std::string_view origin) const;

    bool operator==(const StyleRegistry&) const = default;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"styles", &StyleRegistry::styles, Support::Presence::defaulted}};
    }
};

/// The style of one app's site.
struct AppStyle {
    std::string appId;
    /// The key of a StyleEntry.
    std::string style = "kelo";
    std::string palette = "kelo";
    /// Where the style setting comes from.
    std::string source = "default";
    bool styleLocked = false;
    std::optional<std::int64_t> siteVersion;

    bool operator==(const AppStyle&) const = default;
    /// The app first, then the style as the record holds it.
    static constexpr auto readOrder() {
        using Support::Field, Support::Presence;
        using T = AppStyle;
        return std::tuple{Field{"app_id", &T::appId},
                          Field{"style", &T::style, Presence::defaulted},
                          Field{"palette", &T::palette, Presence::defaulted},
                          Field{"source", &T::source, Presence::defaulted},
                          Field{"style_locked", &T::styleLocked, Presence::defaulted},
                          Field{"site_version", &T::siteVersion}};
    }
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = AppStyle;
        return std::tuple{Field{"style", &T::style, Presence::defaulted},
                          Field{"palette", &T::palette, Presence::defaulted},
                          Field{"source", &T::source, Presence::defaulted},
                          Field{"app_id", &T::appId},
                          Field{"style_locked", &T::styleLocked, Presence::defaulted},
                          Field{"site_version", &T::siteVersion}};
    }
};

/// The answer to changing an app's style; `siteUpdated` when its site was rewritten with it.
struct AppStyleResult {
    std::string appId;
    std::string style = "kelo";
    std::string palette = "kelo";
    bool siteUpdated = false;
    std::optional<std::int64_t> siteVersion;

    bool operator==(const AppStyleResult&) const = default;
    /// The app first, then the style as the record holds it.
    static constexpr auto readOrder() {
        using Support::Field, Support::Presence;
        using T = AppStyleResult;
        return std::tuple{Field{"app_id", &T::appId}, Field{"style", &T::style, Presence::defaulted},
                          Field{"palette", &T::palette, Presence::defaulted},
                          Field{"site_updated", &T::siteUpdated, Presence::defaulted},
                          Field{"site_version", &T::siteVersion}};
    }
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = AppStyleResult;
        return std::tuple{Field{"style", &T::style, Presence::defaulted},
                          Field{"palette", &T::palette, Presence::defaulted}, Field{"app_id", &T::appId},
                          Field{"site_updated", &T::siteUpdated, Presence::defaulted},
                          Field{"site_version", &T::siteVersion}};
    }
};

} // namespace KeloAPIKit

// Coded once, in StyleEntry.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::StyleFonts>;
extern template struct Support::RecordCoding<KeloAPIKit::StyleRegistry>;
extern template struct Support::RecordCoding<KeloAPIKit::AppStyle>;
extern template struct Support::RecordCoding<KeloAPIKit::AppStyleResult>;
