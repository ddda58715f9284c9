/*
 * Pairs each session audio format number with one name in the first list and one or more spellings
 * in the second, behind a shared table.
 */
#include "PTSLKit/vocabulary/session/PTSLSessionAudioFormat.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLSessionAudioFormat>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "SAFormat_Unknown"},
        {1, "SAF_WAVE"},
        {2, "SAF_AIFF"},
    };

    // Value 1 is listed twice, as SAF_WAVE and SAFormat_WAVE.
    static constexpr PTSLEnumName accepted[] = {
        {0, "SAFormat_Unknown"}, {1, "SAF_WAVE"}, {1, "SAFormat_WAVE"}, {2, "SAF_AIFF"}, {2, "SAFormat_AIFF"},
    };
    static const PTSLEnumTable table("PTSLSessionAudioFormat", cases, accepted);
    return table;
}

} // namespace PTSLKit
