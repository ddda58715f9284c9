/*
 * Gives the time properties their names; CreateMemoryLocation::make picks between two of these
 * values, tpMarker and tpSelection.
 */
#include "PTSLKit/vocabulary/markers/PTSLTimeProperties.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLTimeProperties>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "TProperties_Unknown"},
        {1, "TP_Marker"},
        {2, "TP_Selection"},
        {3, "TP_None"},
    };

    // "TP_None" and "TProperties_None" share 3, a named value apart from the unknown 0.
    static constexpr PTSLEnumName accepted[] = {
        {0, "TProperties_Unknown"},   {1, "TP_Marker"}, {1, "TProperties_Marker"}, {2, "TP_Selection"},
        {2, "TProperties_Selection"}, {3, "TP_None"},   {3, "TProperties_None"},
    };
    static const PTSLEnumTable table("PTSLTimeProperties", cases, accepted);
    return table;
}

} // namespace PTSLKit
