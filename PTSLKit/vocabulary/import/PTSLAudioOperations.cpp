/*
 * Supplies the name table of PTSLAudioOperations: one list with a single name per value, and a
 * second that adds alternative spellings.
 */
#include "PTSLKit/vocabulary/import/PTSLAudioOperations.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLAudioOperations>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "AOperations_Unknown"}, {1, "AddAudio"}, {2, "CopyAudio"}, {3, "ConvertAudio"}, {4, "Default"},
    };

    // Values 1 to 4 appear twice, so "CopyAudio" and "AOperations_CopyAudio" both belong to 2.
    static constexpr PTSLEnumName accepted[] = {
        {0, "AOperations_Unknown"},   {1, "AddAudio"},     {1, "AOperations_AddAudio"},     {2, "CopyAudio"},
        {2, "AOperations_CopyAudio"}, {3, "ConvertAudio"}, {3, "AOperations_ConvertAudio"}, {4, "Default"},
        {4, "AOperations_Default"},
    };
    static const PTSLEnumTable table("PTSLAudioOperations", cases, accepted);
    return table;
}

} // namespace PTSLKit
