/*
 * Maps the points of a clip to their names, in a table kept for the life of the program.
 */
#include "PTSLKit/vocabulary/import/PTSLSpotLocationType.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLSpotLocationType>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "SLType_Unknown"},
        {1, "Start"},
        {2, "SyncPoint"},
        {3, "End"},
    };

    // "End" and "SLType_End" both belong to 3; value 0 has a single spelling.
    static constexpr PTSLEnumName accepted[] = {
        {0, "SLType_Unknown"},   {1, "Start"}, {1, "SLType_Start"}, {2, "SyncPoint"},
        {2, "SLType_SyncPoint"}, {3, "End"},   {3, "SLType_End"},
    };
    static const PTSLEnumTable table("PTSLSpotLocationType", cases, accepted);
    return table;
}

} // namespace PTSLKit
