/*
 * Ties the track type numbers to their names through one shared table. The first list gives each
 * type a single name without a prefix; the second gives it three spellings, that name plus a TT_
 * and a TType_ form.
 */
#include "PTSLKit/vocabulary/tracks/PTSLTrackType.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLTrackType>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "Unknown"},    {1, "Midi"},         {2, "AudioTrack"},    {3, "Aux"},
        {4, "VideoTrack"}, {5, "Vca"},          {6, "Tempo"},         {7, "Markers"},
        {8, "Meter"},      {9, "KeySignature"}, {10, "ChordSymbols"}, {11, "Instrument"},
        {12, "Master"},    {13, "Heat"},        {14, "BasicFolder"},  {15, "RoutingFolder"},
        {16, "CompLane"},
    };

    // The prefixed forms are not always the prefix plus the bare name: 2 is AudioTrack but
    // TT_Audio and TType_Audio, and 4 is VideoTrack but TT_Video and TType_Video. Gluing the parts
    // together would give TT_AudioTrack, which has no entry, so write out all three forms for a
    // new type.
    static constexpr PTSLEnumName accepted[] = {
        {0, "Unknown"},
        {0, "TT_Unknown"},
        {0, "TType_Unknown"},
        {1, "Midi"},
        {1, "TT_Midi"},
        {1, "TType_Midi"},
        {2, "AudioTrack"},
        {2, "TT_Audio"},
        {2, "TType_Audio"},
        {3, "Aux"},
        {3, "TT_Aux"},
        {3, "TType_Aux"},
        {4, "VideoTrack"},
        {4, "TT_Video"},
        {4, "TType_Video"},
        {5, "Vca"},
        {5, "TT_Vca"},
        {5, "TType_Vca"},
        {6, "Tempo"},
        {6, "TT_Tempo"},
        {6, "TType_Tempo"},
        {7, "Markers"},
        {7, "TT_Markers"},
        {7, "TType_Markers"},
        {8, "Meter"},
        {8, "TT_Meter"},
        {8, "TType_Meter"},
        {9, "KeySignature"},
        {9, "TT_KeySignature"},
        {9, "TType_KeySignature"},
        {10, "ChordSymbols"},
        {10, "TT_ChordSymbols"},
        {10, "TType_ChordSymbols"},
        {11, "Instrument"},
        {11, "TT_Instrument"},
        {11, "TType_Instrument"},
        {12, "Master"},
        {12, "TT_Master"},
        {12, "TType_Master"},
        {13, "Heat"},
        {13, "TT_Heat"},
        {13, "TType_Heat"},
        {14, "BasicFolder"},
        {14, "TT_BasicFolder"},
        {14, "TType_BasicFolder"},
        {15, "RoutingFolder"},
        {15, "TT_RoutingFolder"},
        {15, "TType_RoutingFolder"},
        {16, "CompLane"},
        {16, "TT_CompLane"},
        {16, "TType_CompLane"},
    };
    // The arrays are static as well, so they stay valid for as long as the table does.
    static const PTSLEnumTable table("PTSLTrackType", cases, accepted);
    return table;
}

} // namespace PTSLKit
