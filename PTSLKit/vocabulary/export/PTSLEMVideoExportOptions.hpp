#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// What an export does with video.
enum class PTSLEMVideoExportOptions : std::int32_t {
    emveOptionsUnknown = 0,
    veNone = 1,
    veSameAsSource = 2,
    veTranscode = 3,
};

template <> struct PTSLEnumTraits<PTSLEMVideoExportOptions> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
