/*
 * Numbers the channel formats that CreateNewTracks sends and PTSLTrack holds, and declares the
 * access to their name table.
 */
#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// The channel format of a track.
enum class PTSLTrackFormat : std::int32_t {
    tfUnknown = 0,
    tfMono = 1,
    tfStereo = 2,
    tfLCR = 3,
    tfLCRS = 4,
    tfQuad = 5,
    tf50 = 6,
    tf51 = 7,
    tf502 = 8,
    tf512 = 9,
    tf504 = 10,
    tf514 = 11,
    tf60 = 12,
    tf61 = 13,
    tf70 = 14,
    tf71 = 15,
    tf70SDDS = 16,
    tf71SDDS = 17,
    tf702 = 18,
    tf712 = 19,
    tf704 = 20,
    tf714 = 21,
    tf706 = 22,
    tf716 = 23,
    tf904 = 24,
    tf914 = 25,
    tf906 = 26,
    tf916 = 27,
    tf1stOrderAmbisonics = 28,
    tf2ndOrderAmbisonics = 29,
    tf3rdOrderAmbisonics = 30,
    tf4thOrderAmbisonics = 31,
    tf5thOrderAmbisonics = 32,
    tf6thOrderAmbisonics = 33,
    tf7thOrderAmbisonics = 34,
    // Not the same as tfUnknown, which is 0 and the value-initialised default. The numbers are no
    // ranking of layouts either: tf21 is 36 while tf71 is 15, so avoid range comparisons.
    tfNone = 35,
    tf21 = 36,
    tfOverhead = 37,
};

template <> struct PTSLEnumTraits<PTSLTrackFormat> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
