/*
 * Supplies the shared name table of PTSLTripleBool, built on the first call.
 */
#include "PTSLKit/vocabulary/common/PTSLTripleBool.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLTripleBool>::table() {
    // False is 2 and true is 3, so converting the number to bool would turn both into true.
    static constexpr PTSLEnumName cases[] = {
        {0, "TBool_Unknown"},
        {1, "TB_None"},
        {2, "TB_False"},
        {3, "TB_True"},
    };

    static constexpr PTSLEnumName accepted[] = {
        {0, "TBool_Unknown"}, {1, "TB_None"}, {1, "TBool_None"}, {2, "TB_False"},
        {2, "TBool_False"},   {3, "TB_True"}, {3, "TBool_True"},
    };
    static const PTSLEnumTable table("PTSLTripleBool", cases, accepted);
    return table;
}

} // namespace PTSLKit
