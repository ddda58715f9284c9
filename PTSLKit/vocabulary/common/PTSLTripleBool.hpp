#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// A flag that can also be unknown or none.
enum class PTSLTripleBool : std::int32_t {
    tBoolUnknown = 0,
    tbNone = 1,
    tbFalse = 2,
    tbTrue = 3,
};

template <> struct PTSLEnumTraits<PTSLTripleBool> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
