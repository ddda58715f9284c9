/*
 * Supplies the value-to-name table for PTSLEMSourceType, with a second list that adds alternative
 * spellings.
 */
#include "PTSLKit/vocabulary/export/PTSLEMSourceType.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLEMSourceType>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "EMSType_Unknown"}, {1, "EMSType_PhysicalOut"}, {2, "EMSType_Bus"},
        {3, "EMSType_Output"},  {4, "EMSType_Renderer"},
    };

    // Values 1 to 3 also go by the name without its prefix, so "Bus" and "EMSType_Bus" both stand
    // for 2; 0 and 4 have one spelling.
    static constexpr PTSLEnumName accepted[] = {
        {0, "EMSType_Unknown"},
        {1, "EMSType_PhysicalOut"},
        {1, "PhysicalOut"},
        {2, "EMSType_Bus"},
        {2, "Bus"},
        {3, "EMSType_Output"},
        {3, "Output"},
        {4, "EMSType_Renderer"},
    };
    static const PTSLEnumTable table("PTSLEMSourceType", cases, accepted);
    return table;
}

} // namespace PTSLKit
