#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// The type of a signal path.
enum class PTSLSignalPathType : std::int32_t {
    spTypeUnknown = 0,
    spTypeInput = 1,
    spTypeOutput = 2,
    spTypeBus = 3,
    spTypeRendererBed = 4,
    spTypeRendererObject = 5,
};

template <> struct PTSLEnumTraits<PTSLSignalPathType> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
