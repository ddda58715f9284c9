/*
 * Ties the timebase numbers to their names, with the TTB_ form in the first list and both the TTB_
 * and TTimebase_ forms in the second.
 */
#include "PTSLKit/vocabulary/tracks/PTSLTrackTimebase.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLTrackTimebase>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "TTB_Unknown"},
        {1, "TTB_Samples"},
        {2, "TTB_Ticks"},
        {3, "TTB_None"},
    };

    // TTB_None is 3, a value apart from TTB_Unknown at 0.
    static constexpr PTSLEnumName accepted[] = {
        {0, "TTB_Unknown"}, {0, "TTimebase_Unknown"}, {1, "TTB_Samples"}, {1, "TTimebase_Samples"},
        {2, "TTB_Ticks"},   {2, "TTimebase_Ticks"},   {3, "TTB_None"},    {3, "TTimebase_None"},
    };
    static const PTSLEnumTable table("PTSLTrackTimebase", cases, accepted);
    return table;
}

} // namespace PTSLKit
