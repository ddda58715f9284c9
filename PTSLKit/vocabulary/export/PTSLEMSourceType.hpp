#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// The type of a mix source.
enum class PTSLEMSourceType : std::int32_t {
    emsTypeUnknown = 0,
    emsTypePhysicalOut = 1,
    emsTypeBus = 2,
    emsTypeOutput = 3,
    emsTypeRenderer = 4,
};

template <> struct PTSLEnumTraits<PTSLEMSourceType> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
