/*
 * Ties the attribute state numbers to their names; the names of 1 to 4 are bare words, to which
 * the second list adds a TAState_ form.
 */
#include "PTSLKit/vocabulary/tracks/PTSLTrackAttributeState.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLTrackAttributeState>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "TAState_Unknown"},
        {1, "None"},
        {2, "SetExplicitly"},
        {3, "SetImplicitly"},
        {4, "SetExplicitlyAndImplicitly"},
    };

    // Value 0 has its prefixed spelling alone, while 2 is listed as both SetExplicitly and
    // TAState_SetExplicitly.
    static constexpr PTSLEnumName accepted[] = {
        {0, "TAState_Unknown"},
        {1, "None"},
        {1, "TAState_None"},
        {2, "SetExplicitly"},
        {2, "TAState_SetExplicitly"},
        {3, "SetImplicitly"},
        {3, "TAState_SetImplicitly"},
        {4, "SetExplicitlyAndImplicitly"},
        {4, "TAState_SetExplicitlyAndImplicitly"},
    };
    static const PTSLEnumTable table("PTSLTrackAttributeState", cases, accepted);
    return table;
}

} // namespace PTSLKit
