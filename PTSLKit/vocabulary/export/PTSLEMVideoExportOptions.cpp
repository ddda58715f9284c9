/*
 * Supplies the value-to-name table for PTSLEMVideoExportOptions, with a second list that adds
 * alternative spellings.
 */
#include "PTSLKit/vocabulary/export/PTSLEMVideoExportOptions.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLEMVideoExportOptions>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "EMVEOptions_Unknown"},
        {1, "VE_None"},
        {2, "VE_SameAsSource"},
        {3, "VE_Transcode"},
    };

    // Values 1 to 3 have a "VE_" and an "EMVEOptions_" spelling: "VE_Transcode" and
    // "EMVEOptions_Transcode" both stand for 3.
    static constexpr PTSLEnumName accepted[] = {
        {0, "EMVEOptions_Unknown"},      {1, "VE_None"},
        {1, "EMVEOptions_None"},         {2, "VE_SameAsSource"},
        {2, "EMVEOptions_SameAsSource"}, {3, "VE_Transcode"},
        {3, "EMVEOptions_Transcode"},
    };
    static const PTSLEnumTable table("PTSLEMVideoExportOptions", cases, accepted);
    return table;
}

} // namespace PTSLKit
