/*
 * Ties the selection mode numbers to their names, with one SM_ name per value in the first list
 * and both the SM_ and SMode_ spellings in the second.
 */
#include "PTSLKit/vocabulary/tracks/PTSLSelectionMode.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLSelectionMode>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "SM_Unknown"},
        {1, "SM_Replace"},
        {2, "SM_Add"},
        {3, "SM_Subtract"},
    };

    // SM_Add and SMode_Add, for instance, are both entries of 2.
    static constexpr PTSLEnumName accepted[] = {
        {0, "SM_Unknown"}, {0, "SMode_Unknown"}, {1, "SM_Replace"},  {1, "SMode_Replace"},
        {2, "SM_Add"},     {2, "SMode_Add"},     {3, "SM_Subtract"}, {3, "SMode_Subtract"},
    };
    static const PTSLEnumTable table("PTSLSelectionMode", cases, accepted);
    return table;
}

} // namespace PTSLKit
