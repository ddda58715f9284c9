#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// The channel layout of the exported audio.
enum class PTSLExportFormat : std::int32_t {
    eFormatUnknown = 0,
    efNone = 1,
    efMono = 2,
    efMultipleMono = 3,
    efInterleaved = 4,
};

template <> struct PTSLEnumTraits<PTSLExportFormat> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
