/*
 * Gives the memory location references their names, from one table that each call returns by
 * reference.
 */
#include "PTSLKit/vocabulary/markers/PTSLMemoryLocationReference.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLMemoryLocationReference>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "MLReference_Unknown"},
        {1, "MLR_BarBeat"},
        {2, "MLR_Absolute"},
        {3, "MLR_FollowTrackTimebase"},
    };

    // Values 1 to 3 have an MLR_ and an MLReference_ form, so "MLR_Absolute" and
    // "MLReference_Absolute" both belong to 2.
    static constexpr PTSLEnumName accepted[] = {
        {0, "MLReference_Unknown"},
        {1, "MLR_BarBeat"},
        {1, "MLReference_BarBeat"},
        {2, "MLR_Absolute"},
        {2, "MLReference_Absolute"},
        {3, "MLR_FollowTrackTimebase"},
        {3, "MLReference_FollowTrackTimebase"},
    };
    static const PTSLEnumTable table("PTSLMemoryLocationReference", cases, accepted);
    return table;
}

} // namespace PTSLKit
