#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// One site of the workspace, identified by `id`; every key but "public_slug" is required.
struct KeloSite {
    std::string id;
    std::string name;
    bool published = false;
    std::optional<std::string> publicSlug;
    /// The key of the colour palette the site uses.
    std::string palette;
    std::int64_t pageCount = 0;
    /// When the site last changed, as display text ready to show.
    std::string updatedDisplay;

    bool operator==(const KeloSite&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field;
        using T = KeloSite;
        return std::tuple{Field{"id", &T::id},           Field{"name", &T::name},
                          Field{"published", &T::published}, Field{"public_slug", &T::publicSlug},
                          Field{"palette", &T::palette}, Field{"page_count", &T::pageCount},
                          Field{"updated_display", &T::updatedDisplay}};
    }
};

/// The reply to publishing a site.
struct SiteUrls {
    std::string siteId, publicSlug, publicUrl, previewUrl;

    bool operator==(const SiteUrls&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"site_id", &SiteUrls::siteId}, Field{"public_slug", &SiteUrls::publicSlug},
                          Field{"public_url", &SiteUrls::publicUrl}, Field{"preview_url", &SiteUrls::previewUrl}};
    }
};

/// The reply to unpublishing a site: whether it is still published.
struct SitePublishState {
    bool published = false;

    bool operator==(const SitePublishState&) const = default;
    static constexpr auto fields() { return std::tuple{Support::Field{"published", &SitePublishState::published}}; }
};

} // namespace KeloAPIKit

// Coded once, in KeloSite.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::KeloSite>;
extern template struct Support::RecordCoding<KeloAPIKit::SiteUrls>;
extern template struct Support::RecordCoding<KeloAPIKit::SitePublishState>;
