/*
 * Supplies the value-to-name table for PTSLEMDeliveryFormat, with a second list that adds
 * alternative spellings.
 */
#include "PTSLKit/vocabulary/export/PTSLEMDeliveryFormat.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLEMDeliveryFormat>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "EMDFormat_Unknown"},
        {1, "EM_DF_None"},
        {2, "EM_DF_FilePerMixSource"},
        {3, "EM_DF_SingleFile"},
    };

    // Repeats the names in cases and adds an "EMDFormat_" form for 1 to 3, so "EM_DF_SingleFile"
    // and "EMDFormat_SingleFile" both stand for 3.
    static constexpr PTSLEnumName accepted[] = {
        {0, "EMDFormat_Unknown"},
        {1, "EM_DF_None"},
        {1, "EMDFormat_None"},
        {2, "EM_DF_FilePerMixSource"},
        {2, "EMDFormat_FilePerMixSource"},
        {3, "EM_DF_SingleFile"},
        {3, "EMDFormat_SingleFile"},
    };
    static const PTSLEnumTable table("PTSLEMDeliveryFormat", cases, accepted);
    return table;
}

} // namespace PTSLKit
