/*
 * Supplies the name table of PTSLImportType, built on the first call and shared by later ones.
 */
#include "PTSLKit/vocabulary/import/PTSLImportType.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLImportType>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "IType_Unknown"},
        {1, "Session"},
        {2, "Audio"},
    };

    // Session and Audio also have an IType_ spelling; 0 has one name.
    static constexpr PTSLEnumName accepted[] = {
        {0, "IType_Unknown"}, {1, "Session"}, {1, "IType_Session"}, {2, "Audio"}, {2, "IType_Audio"},
    };
    static const PTSLEnumTable table("PTSLImportType", cases, accepted);
    return table;
}

} // namespace PTSLKit
