/*
 * Holds what a track creation reports, a count and the names of the created tracks, each tied to
 * its key.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace PTSLKit {

/// Reply of CreateNewTracks.
struct CreateNewTracksResponse {
    // The two members are independent: either can be absent alone, and the type does not tie the
    // count to the number of names.
    std::optional<std::int64_t> numberOfTracks{};
    std::optional<std::vector<std::string>> createdTrackNames{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"numberOfTracks", &CreateNewTracksResponse::numberOfTracks},
                          PTSLField{"createdTrackNames", &CreateNewTracksResponse::createdTrackNames}};
    }
    bool operator==(const CreateNewTracksResponse&) const = default;
};

} // namespace PTSLKit
