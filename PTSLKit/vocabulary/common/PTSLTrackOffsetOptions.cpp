/*
 * Supplies the shared name table of PTSLTrackOffsetOptions, built on the first call.
 */
#include "PTSLKit/vocabulary/common/PTSLTrackOffsetOptions.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLTrackOffsetOptions>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "TOOptions_Unknown"}, {1, "BarsBeats"},  {2, "MinSecs"},
        {3, "TimeCode"},          {4, "FeetFrames"}, {5, "Samples"},
    };

    // Values 1 to 5 have a bare and a prefixed name, so TimeCode and TOOptions_TimeCode both carry
    // 3; 0 has the prefixed name alone.
    static constexpr PTSLEnumName accepted[] = {
        {0, "TOOptions_Unknown"},    {1, "BarsBeats"}, {1, "TOOptions_BarsBeats"}, {2, "MinSecs"},
        {2, "TOOptions_MinSecs"},    {3, "TimeCode"},  {3, "TOOptions_TimeCode"},  {4, "FeetFrames"},
        {4, "TOOptions_FeetFrames"}, {5, "Samples"},   {5, "TOOptions_Samples"},
    };
    static const PTSLEnumTable table("PTSLTrackOffsetOptions", cases, accepted);
    return table;
}

} // namespace PTSLKit
