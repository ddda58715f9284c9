/*
 * Supplies the value-to-name table for PTSLTrackListType, with a second list that adds alternative
 * spellings.
 */
#include "PTSLKit/vocabulary/export/PTSLTrackListType.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLTrackListType>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "TListType_Unknown"},
        {1, "AllTracks"},
        {2, "SelectedTracksOnly"},
    };

    static constexpr PTSLEnumName accepted[] = {
        {0, "TListType_Unknown"},
        {1, "AllTracks"},
        {1, "TListType_AllTracks"},
        {2, "SelectedTracksOnly"},
        {2, "TListType_SelectedTracksOnly"},
    };
    // Built once, on the first call; the returned reference stays valid until static objects are
    // destroyed at exit.
    static const PTSLEnumTable table("PTSLTrackListType", cases, accepted);
    return table;
}

} // namespace PTSLKit
