/*
 * Supplies the value-to-name table for PTSLFadeHandlingType, with a second list that adds
 * alternative spellings.
 */
#include "PTSLKit/vocabulary/export/PTSLFadeHandlingType.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLFadeHandlingType>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "FHType_Unknown"},
        {1, "ShowCrossfades"},
        {2, "DontShowCrossfades"},
        {3, "CombineCrossfadedClips"},
    };

    // Names in cases carry no prefix from 1 on; the added forms put "FHType_" in front, so
    // "ShowCrossfades" and "FHType_ShowCrossfades" both stand for 1.
    static constexpr PTSLEnumName accepted[] = {
        {0, "FHType_Unknown"},
        {1, "ShowCrossfades"},
        {1, "FHType_ShowCrossfades"},
        {2, "DontShowCrossfades"},
        {2, "FHType_DontShowCrossfades"},
        {3, "CombineCrossfadedClips"},
        {3, "FHType_CombineCrossfadedClips"},
    };
    static const PTSLEnumTable table("PTSLFadeHandlingType", cases, accepted);
    return table;
}

} // namespace PTSLKit
