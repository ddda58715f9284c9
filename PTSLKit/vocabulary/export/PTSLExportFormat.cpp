/*
 * Supplies the value-to-name table for PTSLExportFormat, with a second list that adds alternative
 * spellings.
 */
#include "PTSLKit/vocabulary/export/PTSLExportFormat.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLExportFormat>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "EFormat_Unknown"}, {1, "EF_None"}, {2, "EF_Mono"}, {3, "EF_MultipleMono"}, {4, "EF_Interleaved"},
    };

    // Values 1 to 4 have an "EF_" and an "EFormat_" spelling, so "EF_Mono" and "EFormat_Mono" both
    // stand for 2.
    static constexpr PTSLEnumName accepted[] = {
        {0, "EFormat_Unknown"},     {1, "EF_None"},         {1, "EFormat_None"},         {2, "EF_Mono"},
        {2, "EFormat_Mono"},        {3, "EF_MultipleMono"}, {3, "EFormat_MultipleMono"}, {4, "EF_Interleaved"},
        {4, "EFormat_Interleaved"},
    };
    static const PTSLEnumTable table("PTSLExportFormat", cases, accepted);
    return table;
}

} // namespace PTSLKit
