#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// The compression of the exported audio.
enum class PTSLCompressionType : std::int32_t {
    cTypeUnknown = 0,
    ctNone = 1,
    ctPCM = 2,
};

template <> struct PTSLEnumTraits<PTSLCompressionType> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
