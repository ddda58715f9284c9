/*
 * Supplies the one name table of PTSLFileType, built on the first call and shared by reference
 * afterwards.
 */
#include "PTSLKit/vocabulary/common/PTSLFileType.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLFileType>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "FType_Unknown"}, {1, "FT_WAVE"}, {2, "FT_AIFF"}, {3, "FT_AAF"}, {4, "FT_OMF"}, {5, "FType_MXF"},
    };

    // Repeats the names in cases and adds second spellings for 1 to 4: FT_AAF and FType_AAF both
    // carry 3.
    static constexpr PTSLEnumName accepted[] = {
        {0, "FType_Unknown"}, {1, "FT_WAVE"},   {1, "FType_WAVE"}, {2, "FT_AIFF"},   {2, "FType_AIFF"},
        {3, "FT_AAF"},        {3, "FType_AAF"}, {4, "FT_OMF"},     {4, "FType_OMF"}, {5, "FType_MXF"},
    };
    static const PTSLEnumTable table("PTSLFileType", cases, accepted);
    return table;
}

} // namespace PTSLKit
