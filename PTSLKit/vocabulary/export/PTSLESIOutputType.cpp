/*
 * Supplies the value-to-name table for PTSLESIOutputType, with a second list that adds alternative
 * spellings.
 */
#include "PTSLKit/vocabulary/export/PTSLESIOutputType.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLESIOutputType>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "ESI_Unknown"},
        {1, "ESI_File"},
        {2, "ESI_String"},
    };

    // All three values have two spellings, 0 included: "ESI_Unknown" and "ESIOType_Unknown".
    static constexpr PTSLEnumName accepted[] = {
        {0, "ESI_Unknown"},   {0, "ESIOType_Unknown"}, {1, "ESI_File"},
        {1, "ESIOType_File"}, {2, "ESI_String"},       {2, "ESIOType_String"},
    };
    static const PTSLEnumTable table("PTSLESIOutputType", cases, accepted);
    return table;
}

} // namespace PTSLKit
