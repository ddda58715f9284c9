/*
 * Supplies the names of the sample rates, keyed by the rate itself rather than by a running code.
 */
#include "PTSLKit/vocabulary/session/PTSLSampleRate.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLSampleRate>::table() {
    // The values jump from 1 to 44100, so a position in this list is not the value: "SR_48000" is
    // the fourth entry but has the value 48000.
    static constexpr PTSLEnumName cases[] = {
        {0, "SRate_Unknown"}, {1, "SR_None"},      {44100, "SR_44100"},   {48000, "SR_48000"},
        {88200, "SR_88200"},  {96000, "SR_96000"}, {176400, "SR_176400"}, {192000, "SR_192000"},
    };

    static constexpr PTSLEnumName accepted[] = {
        {0, "SRate_Unknown"},     {1, "SR_None"},        {1, "SRate_None"},        {44100, "SR_44100"},
        {44100, "SRate_44100"},   {48000, "SR_48000"},   {48000, "SRate_48000"},   {88200, "SR_88200"},
        {88200, "SRate_88200"},   {96000, "SR_96000"},   {96000, "SRate_96000"},   {176400, "SR_176400"},
        {176400, "SRate_176400"}, {192000, "SR_192000"}, {192000, "SRate_192000"},
    };
    static const PTSLEnumTable table("PTSLSampleRate", cases, accepted);
    return table;
}

} // namespace PTSLKit
