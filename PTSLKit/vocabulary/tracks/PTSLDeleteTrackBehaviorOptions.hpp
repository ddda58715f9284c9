/*
 * Groups the yes/no options that a DeleteTracks request nests under one key, with a field list of
 * its own.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"

#include <tuple>

namespace PTSLKit {

/// What a deletion keeps.
struct PTSLDeleteTrackBehaviorOptions {
    // All three flags start false, so a DeleteTracks whose options are left alone still carries
    // three explicit false values.
    bool keepFolderMembers = false;
    bool keepAlternatePlaylists = false;
    bool coalesceAutomation = false;

    static constexpr auto fields() {
        return std::tuple{
            PTSLField{"keepFolderMembers", &PTSLDeleteTrackBehaviorOptions::keepFolderMembers},
            PTSLField{"keepAlternatePlaylists", &PTSLDeleteTrackBehaviorOptions::keepAlternatePlaylists},
            PTSLField{"coalesceAutomation", &PTSLDeleteTrackBehaviorOptions::coalesceAutomation}};
    }
    bool operator==(const PTSLDeleteTrackBehaviorOptions&) const = default;
};

} // namespace PTSLKit
