#include "PTSLKit/vocabulary/tracks/PTSLTrackAttributeState.hpp"

namespace PTSLKit {
namespace {

constexpr PTSLEnumName cases[] = {
    {0, "TAState_Unknown"},
    {1, "None"},
    {2, "SetExplicitly"},
    {3, "SetImplicitly"},
    {4, "SetExplicitlyAndImplicitly"},
};

constexpr PTSLEnumName accepted[] = {
    {0, "TAState_Unknown"},
    {1, "None"},
    {1, "TAState_None"},
    {2, "SetExplicitly"},
    {2, "TAState_SetExplicitly"},
    {3, "SetImplicitly"},
    {3, "TAState_SetImplicitly"},
    {4, "SetExplicitlyAndImplicitly"},
    {4, "TAState_SetExplicitlyAndImplicitly"},
};

} // namespace

const PTSLEnumTable& PTSLEnumTraits<PTSLTrackAttributeState>::table() {
    static const PTSLEnumTable table("PTSLTrackAttributeState", cases, accepted);
    return table;
}

} // namespace PTSLKit
