/*
 * Ties each media location value to its names through a table created on first use.
 */
#include "PTSLKit/vocabulary/import/PTSLMediaLocation.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLMediaLocation>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "MLocation_Unknown"}, {1, "ML_None"},      {2, "ML_SessionStart"},
        {3, "ML_SongStart"},      {4, "ML_Selection"}, {5, "ML_Spot"},
    };

    static constexpr PTSLEnumName accepted[] = {
        {0, "MLocation_Unknown"},      {1, "ML_None"},      {1, "MLocation_None"},      {2, "ML_SessionStart"},
        {2, "MLocation_SessionStart"}, {3, "ML_SongStart"}, {3, "MLocation_SongStart"}, {4, "ML_Selection"},
        {4, "MLocation_Selection"},    {5, "ML_Spot"},      {5, "MLocation_Spot"},
    };
    // Initialised once even if several threads call at the same time; the static arrays live as
    // long as the table does.
    static const PTSLEnumTable table("PTSLMediaLocation", cases, accepted);
    return table;
}

} // namespace PTSLKit
