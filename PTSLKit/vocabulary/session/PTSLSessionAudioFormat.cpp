#include "PTSLKit/vocabulary/session/PTSLSessionAudioFormat.hpp"

namespace PTSLKit {
namespace {

constexpr PTSLEnumName cases[] = {
    {0, "SAFormat_Unknown"},
    {1, "SAF_WAVE"},
    {2, "SAF_AIFF"},
};

constexpr PTSLEnumName accepted[] = {
    {0, "SAFormat_Unknown"}, {1, "SAF_WAVE"}, {1, "SAFormat_WAVE"}, {2, "SAF_AIFF"}, {2, "SAFormat_AIFF"},
};

} // namespace

const PTSLEnumTable& PTSLEnumTraits<PTSLSessionAudioFormat>::table() {
    static const PTSLEnumTable table("PTSLSessionAudioFormat", cases, accepted);
    return table;
}

} // namespace PTSLKit
