/*
 * Ties the track-list filter numbers to their names through one table made from two lists: a
 * single name per filter, and the accepted spellings, which repeat that name and for many filters
 * add a second. The table is created on first use and returned by reference, so callers share one
 * object.
 */
#include "PTSLKit/vocabulary/tracks/PTSLTrackListFilter.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLTrackListFilter>::table() {
    // Names 1 to 17 are bare words, while 0 and 18 to 20 carry the TLFilter_ prefix, so no single
    // rule derives a name from its enumerator.
    static constexpr PTSLEnumName cases[] = {
        {0, "TLFilter_Unknown"},
        {1, "All"},
        {2, "Selected"},
        {3, "SelectedExplicitly"},
        {4, "SelectedImplicitly"},
        {5, "WithClipsOnMainPlaylist"},
        {6, "WithAutomationOnMainPlaylist"},
        {7, "Inactive"},
        {8, "InactiveExplicitly"},
        {9, "InactiveImplicitly"},
        {10, "Hidden"},
        {11, "HiddenExplicitly"},
        {12, "HiddenImplicitly"},
        {13, "Locked"},
        {14, "Muted"},
        {15, "Frozen"},
        {16, "Open"},
        {17, "Online"},
        {18, "TLFilter_HasEditSelection"},
        {19, "TLFilter_HasEditSelectionExplicitly"},
        {20, "TLFilter_HasEditSelectionImplicitly"},
    };

    // A value may stand in several entries: Muted and TLFilter_Muted both belong to 14. Values 0
    // and 18 to 20 have one entry each, so a bare HasEditSelection is not listed.
    static constexpr PTSLEnumName accepted[] = {
        {0, "TLFilter_Unknown"},
        {1, "All"},
        {1, "TLFilter_All"},
        {2, "Selected"},
        {2, "TLFilter_Selected"},
        {3, "SelectedExplicitly"},
        {3, "TLFilter_SelectedExplicitly"},
        {4, "SelectedImplicitly"},
        {4, "TLFilter_SelectedImplicitly"},
        {5, "WithClipsOnMainPlaylist"},
        {5, "TLFilter_WithClipsOnMainPlaylist"},
        {6, "WithAutomationOnMainPlaylist"},
        {6, "TLFilter_WithAutomationOnMainPlaylist"},
        {7, "Inactive"},
        {7, "TLFilter_Inactive"},
        {8, "InactiveExplicitly"},
        {8, "TLFilter_InactiveExplicitly"},
        {9, "InactiveImplicitly"},
        {9, "TLFilter_InactiveImplicitly"},
        {10, "Hidden"},
        {10, "TLFilter_Hidden"},
        {11, "HiddenExplicitly"},
        {11, "TLFilter_HiddenExplicitly"},
        {12, "HiddenImplicitly"},
        {12, "TLFilter_HiddenImplicitly"},
        {13, "Locked"},
        {13, "TLFilter_Locked"},
        {14, "Muted"},
        {14, "TLFilter_Muted"},
        {15, "Frozen"},
        {15, "TLFilter_Frozen"},
        {16, "Open"},
        {16, "TLFilter_Open"},
        {17, "Online"},
        {17, "TLFilter_Online"},
        {18, "TLFilter_HasEditSelection"},
        {19, "TLFilter_HasEditSelectionExplicitly"},
        {20, "TLFilter_HasEditSelectionImplicitly"},
    };
    static const PTSLEnumTable table("PTSLTrackListFilter", cases, accepted);
    return table;
}

} // namespace PTSLKit
