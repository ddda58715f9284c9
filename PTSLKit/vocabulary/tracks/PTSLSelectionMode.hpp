#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// The mode of a selection of tracks by name.
enum class PTSLSelectionMode : std::int32_t {
    smUnknown = 0,
    smReplace = 1,
    smAdd = 2,
    smSubtract = 3,
};

template <> struct PTSLEnumTraits<PTSLSelectionMode> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
