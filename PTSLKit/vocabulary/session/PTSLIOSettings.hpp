#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// The input/output settings of a new session.
enum class PTSLIOSettings : std::int32_t {
    ioSettingsUnknown = 0,
    ioNone = 1,
    ioLast = 2,
    ioStereoMix = 3,
    io51FilmMix = 4,
    io51SMPTEMix = 5,
    io51DTSMix = 6,
    ioUserDefined = 7,
};

template <> struct PTSLEnumTraits<PTSLIOSettings> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
