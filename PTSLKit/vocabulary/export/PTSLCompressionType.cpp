/*
 * Supplies the value-to-name table for PTSLCompressionType, with a second list that adds
 * alternative spellings.
 */
#include "PTSLKit/vocabulary/export/PTSLCompressionType.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLCompressionType>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "CType_Unknown"},
        {1, "CT_None"},
        {2, "CT_PCM"},
    };

    // Both "CT_PCM" and "CType_PCM" stand for 2; value 0 has one spelling.
    static constexpr PTSLEnumName accepted[] = {
        {0, "CType_Unknown"}, {1, "CT_None"}, {1, "CType_None"}, {2, "CT_PCM"}, {2, "CType_PCM"},
    };
    static const PTSLEnumTable table("PTSLCompressionType", cases, accepted);
    return table;
}

} // namespace PTSLKit
