/*
 * Holds the names of the media destinations and hands them out as one table shared by its callers.
 */
#include "PTSLKit/vocabulary/import/PTSLMediaDestination.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLMediaDestination>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "MDestination_Unknown"}, {1, "MD_None"},     {2, "MD_MainVideoTrack"},
        {3, "MD_NewTrack"},          {4, "MD_ClipList"},
    };

    // Values 1 to 4 each have a short MD_ name and a long MDestination_ one: "MD_ClipList" and
    // "MDestination_ClipList" both belong to 4.
    static constexpr PTSLEnumName accepted[] = {
        {0, "MDestination_Unknown"},        {1, "MD_None"},
        {1, "MDestination_None"},           {2, "MD_MainVideoTrack"},
        {2, "MDestination_MainVideoTrack"}, {3, "MD_NewTrack"},
        {3, "MDestination_NewTrack"},       {4, "MD_ClipList"},
        {4, "MDestination_ClipList"},
    };
    static const PTSLEnumTable table("PTSLMediaDestination", cases, accepted);
    return table;
}

} // namespace PTSLKit
