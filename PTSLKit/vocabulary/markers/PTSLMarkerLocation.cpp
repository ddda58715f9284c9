/*
 * Supplies the names of the marker locations through a table built on first use.
 */
#include "PTSLKit/vocabulary/markers/PTSLMarkerLocation.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLMarkerLocation>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "MLC_Unknown"},
        {1, "MLC_MainRuler"},
        {2, "MLC_Track"},
        {3, "MarkerLocation_NamedRuler"},
    };

    // Values 0 to 2 have both an MLC_ and a MarkerLocation_ spelling; 3 has just
    // "MarkerLocation_NamedRuler", the same name as in cases.
    static constexpr PTSLEnumName accepted[] = {
        {0, "MLC_Unknown"},
        {0, "MarkerLocation_Unknown"},
        {1, "MLC_MainRuler"},
        {1, "MarkerLocation_MainRuler"},
        {2, "MLC_Track"},
        {2, "MarkerLocation_Track"},
        {3, "MarkerLocation_NamedRuler"},
    };
    static const PTSLEnumTable table("PTSLMarkerLocation", cases, accepted);
    return table;
}

} // namespace PTSLKit
