#include "PTSLKit/vocabulary/export/PTSLTrackListType.hpp"

namespace PTSLKit {
namespace {

constexpr PTSLEnumName cases[] = {
    {0, "TListType_Unknown"},
    {1, "AllTracks"},
    {2, "SelectedTracksOnly"},
};

constexpr PTSLEnumName accepted[] = {
    {0, "TListType_Unknown"},
    {1, "AllTracks"},
    {1, "TListType_AllTracks"},
    {2, "SelectedTracksOnly"},
    {2, "TListType_SelectedTracksOnly"},
};

} // namespace

const PTSLEnumTable& PTSLEnumTraits<PTSLTrackListType>::table() {
    static const PTSLEnumTable table("PTSLTrackListType", cases, accepted);
    return table;
}

} // namespace PTSLKit
