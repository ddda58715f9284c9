/*
 * Groups the settings for importing a bounce back into the session, with defaults that switch the
 * import off. PTSLEMLocationInfo::make() relies on them: it passes empty braces for this struct,
 * so changing a default here changes the requests built there.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/import/PTSLMediaDestination.hpp"
#include "PTSLKit/vocabulary/import/PTSLMediaLocation.hpp"
#include "PTSLKit/vocabulary/common/PTSLTripleBool.hpp"

#include <cstdint>
#include <tuple>

namespace PTSLKit {

/// What Pro Tools does with a bounce it imports back; by default nothing.
struct PTSLEMImportOptions {
    // The "none" enumerators are written out because empty braces would give the value 0 instead
    // of a stated choice.
    PTSLMediaDestination importDestination = PTSLMediaDestination::mdNone;
    PTSLMediaLocation importLocation = PTSLMediaLocation::mlNone;
    std::int64_t gapsBetweenClips = 0;
    PTSLTripleBool importAudioFromFile = PTSLTripleBool::tbFalse;
    PTSLTripleBool removeExistingVideoTracks = PTSLTripleBool::tbFalse;
    PTSLTripleBool removeExistingVideoClips = PTSLTripleBool::tbFalse;
    PTSLTripleBool clearDestinationVideoTrackPlaylist = PTSLTripleBool::tbFalse;

    // The tuple type depends on the number and order of these entries, so it is deduced with auto
    // and changes when a member is added.
    static constexpr auto fields() {
        return std::tuple{
            PTSLField{"importDestination", &PTSLEMImportOptions::importDestination},
            PTSLField{"importLocation", &PTSLEMImportOptions::importLocation},
            PTSLField{"gapsBetweenClips", &PTSLEMImportOptions::gapsBetweenClips},
            PTSLField{"importAudioFromFile", &PTSLEMImportOptions::importAudioFromFile},
            PTSLField{"removeExistingVideoTracks", &PTSLEMImportOptions::removeExistingVideoTracks},
            PTSLField{"removeExistingVideoClips", &PTSLEMImportOptions::removeExistingVideoClips},
            PTSLField{"clearDestinationVideoTrackPlaylist",
                      &PTSLEMImportOptions::clearDestinationVideoTrackPlaylist}};
    }
    bool operator==(const PTSLEMImportOptions&) const = default;
};

} // namespace PTSLKit
