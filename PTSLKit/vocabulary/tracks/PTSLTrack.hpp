#pragma once

#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrackAttributes.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrackFormat.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrackTimebase.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrackType.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace PTSLKit {

/// One track of a track list; only `name` is required.
struct PTSLTrack {
    std::string name{};
    std::optional<PTSLTrackType> type{};
    std::optional<std::string> id{};
    std::optional<std::int64_t> index{};
    std::optional<std::string> color{};
    std::optional<PTSLTrackAttributes> trackAttributes{};
    std::optional<std::string> idCompressed{};
    std::optional<PTSLTrackFormat> format{};
    std::optional<PTSLTrackTimebase> timebase{};
    std::optional<std::string> parentFolderName{};
    std::optional<std::string> parentFolderId{};

    /// A basic or routing folder; false when the type is absent.
    bool isFolder() const {
        return type == PTSLTrackType::basicFolder || type == PTSLTrackType::routingFolder;
    }
    /// True only when the attributes say muted; absent attributes count as not muted.
    bool isMuted() const { return trackAttributes && trackAttributes->isMuted.value_or(false); }
    /// True only when the attributes say soloed; absent attributes count as not soloed.
    bool isSoloed() const { return trackAttributes && trackAttributes->isSoloed.value_or(false); }

    static constexpr auto fields() {
        return std::tuple{PTSLField{"name", &PTSLTrack::name},
                          PTSLField{"type", &PTSLTrack::type},
                          PTSLField{"id", &PTSLTrack::id},
                          PTSLField{"index", &PTSLTrack::index},
                          PTSLField{"color", &PTSLTrack::color},
                          PTSLField{"trackAttributes", &PTSLTrack::trackAttributes},
                          PTSLField{"idCompressed", &PTSLTrack::idCompressed},
                          PTSLField{"format", &PTSLTrack::format},
                          PTSLField{"timebase", &PTSLTrack::timebase},
                          PTSLField{"parentFolderName", &PTSLTrack::parentFolderName},
                          PTSLField{"parentFolderId", &PTSLTrack::parentFolderId}};
    }
    bool operator==(const PTSLTrack&) const = default;
};

} // namespace PTSLKit
