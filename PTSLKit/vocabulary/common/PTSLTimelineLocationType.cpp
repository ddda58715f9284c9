/*
 * Supplies the name table of PTSLTimelineLocationType, built on the first call and kept until the
 * program ends.
 */
#include "PTSLKit/vocabulary/common/PTSLTimelineLocationType.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLTimelineLocationType>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "TLType_Unknown"},   {1, "TLType_Samples"},    {2, "TLType_Ticks"},
        {3, "TLType_Frames"},    {4, "TLType_MinSecs"},    {5, "TLType_TimeCode"},
        {6, "TLType_BarsBeats"}, {7, "TLType_FeetFrames"}, {8, "TLType_Seconds"},
    };

    // Matches cases entry for entry, because no unit here has a second spelling: 5 is
    // TLType_TimeCode in both lists. A unit added to one list belongs in the other too.
    static constexpr PTSLEnumName accepted[] = {
        {0, "TLType_Unknown"},   {1, "TLType_Samples"},    {2, "TLType_Ticks"},
        {3, "TLType_Frames"},    {4, "TLType_MinSecs"},    {5, "TLType_TimeCode"},
        {6, "TLType_BarsBeats"}, {7, "TLType_FeetFrames"}, {8, "TLType_Seconds"},
    };
    static const PTSLEnumTable table("PTSLTimelineLocationType", cases, accepted);
    return table;
}

} // namespace PTSLKit
