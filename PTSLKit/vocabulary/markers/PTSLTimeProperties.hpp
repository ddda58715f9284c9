#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// Whether a memory location is a marker or a selection.
enum class PTSLTimeProperties : std::int32_t {
    tPropertiesUnknown = 0,
    tpMarker = 1,
    tpSelection = 2,
    tpNone = 3,
};

template <> struct PTSLEnumTraits<PTSLTimeProperties> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
