/*
 * Ties the signal path type numbers to their names through one shared table.
 */
#include "PTSLKit/vocabulary/tracks/PTSLSignalPathType.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLSignalPathType>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "SPType_Unknown"}, {1, "SPType_Input"},       {2, "SPType_Output"},
        {3, "SPType_Bus"},     {4, "SPType_RendererBed"}, {5, "SPType_RendererObject"},
    };

    // Holds the same pairs as the list above, since each type has a single spelling; a type added
    // to one list belongs in the other too.
    static constexpr PTSLEnumName accepted[] = {
        {0, "SPType_Unknown"}, {1, "SPType_Input"},       {2, "SPType_Output"},
        {3, "SPType_Bus"},     {4, "SPType_RendererBed"}, {5, "SPType_RendererObject"},
    };
    static const PTSLEnumTable table("PTSLSignalPathType", cases, accepted);
    return table;
}

} // namespace PTSLKit
