/*
 * Bit depths as codes, with the trait that leads to their names.
 */
#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// A bit depth.
enum class PTSLBitDepth : std::int32_t {
    bDepthUnknown = 0,
    bitNone = 1,
    // The code 2 stands for 16 bits, so a cast gives no bit count.
    bit16 = 2,
    bit24 = 3,
    bit32Float = 4,
};

template <> struct PTSLEnumTraits<PTSLBitDepth> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
