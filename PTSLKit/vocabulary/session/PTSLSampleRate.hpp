/*
 * Sample rates whose enumerators, past the first two, equal the rate in hertz.
 */
#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// A sample rate.
enum class PTSLSampleRate : std::int32_t {
    sRateUnknown = 0,
    srNone = 1,
    // A cast gives 44100 directly; 0 and 1 are not rates, so rule them out before calculating with
    // the number.
    sr44100 = 44100,
    sr48000 = 48000,
    sr88200 = 88200,
    sr96000 = 96000,
    sr176400 = 176400,
    sr192000 = 192000,
};

template <> struct PTSLEnumTraits<PTSLSampleRate> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
