/*
 * Ties the insertion point numbers to their names; both lists hold the same pairs, so each point
 * has a single spelling.
 */
#include "PTSLKit/vocabulary/tracks/PTSLTrackInsertionPoint.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLTrackInsertionPoint>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "TIPoint_Unknown"}, {1, "TIPoint_Before"}, {2, "TIPoint_After"},
        {3, "TIPoint_First"},   {4, "TIPoint_Last"},
    };

    static constexpr PTSLEnumName accepted[] = {
        {0, "TIPoint_Unknown"}, {1, "TIPoint_Before"}, {2, "TIPoint_After"},
        {3, "TIPoint_First"},   {4, "TIPoint_Last"},
    };
    // Built on the first call and then shared; C++ makes this initialisation thread-safe.
    static const PTSLEnumTable table("PTSLTrackInsertionPoint", cases, accepted);
    return table;
}

} // namespace PTSLKit
