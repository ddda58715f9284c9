/*
 * Supplies the value-to-name table for PTSLEMFileDestination, with a second list that adds
 * alternative spellings.
 */
#include "PTSLKit/vocabulary/export/PTSLEMFileDestination.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLEMFileDestination>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "EMFDestination_Unknown"},
        {1, "EM_FD_None"},
        {2, "EM_FD_SessionFolder"},
        {3, "EM_FD_Directory"},
    };

    // Values 1 to 3 have two spellings, for example "EM_FD_Directory" and
    // "EMFDestination_Directory" for 3; value 0 has just one.
    static constexpr PTSLEnumName accepted[] = {
        {0, "EMFDestination_Unknown"},       {1, "EM_FD_None"},
        {1, "EMFDestination_None"},          {2, "EM_FD_SessionFolder"},
        {2, "EMFDestination_SessionFolder"}, {3, "EM_FD_Directory"},
        {3, "EMFDestination_Directory"},
    };
    static const PTSLEnumTable table("PTSLEMFileDestination", cases, accepted);
    return table;
}

} // namespace PTSLKit
