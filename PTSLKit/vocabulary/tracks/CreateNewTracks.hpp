/*
 * Gathers the values of a track-creation request and, in fields(), pairs each with its key. The
 * static members let generic code learn from the type alone which command applies, that a body
 * goes with it and which type the reply takes.
 */
#pragma once

#include "PTSLKit/vocabulary/tracks/CreateNewTracksResponse.hpp"
#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrackFormat.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrackInsertionPoint.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrackTimebase.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrackType.hpp"

#include <cstdint>
#include <string>
#include <tuple>

namespace PTSLKit {

/// Creates `numberOfTracks` tracks of one kind; sent unchanged, whatever the values.
struct CreateNewTracks {
    std::int64_t numberOfTracks = 0;
    std::string trackName{};
    // The four enum members value-initialise to 0, which is the unknown case of each: an unset
    // trackFormat is tfUnknown, not tfMono (1).
    PTSLTrackFormat trackFormat{};
    PTSLTrackType trackType{};
    PTSLTrackTimebase trackTimebase{};
    PTSLTrackInsertionPoint insertionPointPosition{};
    std::string insertionPointTrackName{};

    static constexpr PTSLCommand command = PTSLCommand::createNewTracks;
    static constexpr bool hasBody = true;
    using Response = CreateNewTracksResponse;

    // Each key is a text of its own, so renaming a member leaves the key as it is, and a new
    // member joins the list only when it is added here.
    static constexpr auto fields() {
        return std::tuple{PTSLField{"numberOfTracks", &CreateNewTracks::numberOfTracks},
                          PTSLField{"trackName", &CreateNewTracks::trackName},
                          PTSLField{"trackFormat", &CreateNewTracks::trackFormat},
                          PTSLField{"trackType", &CreateNewTracks::trackType},
                          PTSLField{"trackTimebase", &CreateNewTracks::trackTimebase},
                          PTSLField{"insertionPointPosition", &CreateNewTracks::insertionPointPosition},
                          PTSLField{"insertionPointTrackName", &CreateNewTracks::insertionPointTrackName}};
    }
    bool operator==(const CreateNewTracks&) const = default;
};

} // namespace PTSLKit
