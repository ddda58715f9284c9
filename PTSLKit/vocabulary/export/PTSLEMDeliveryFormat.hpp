#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// Whether an export writes one file per mix source or a single file.
enum class PTSLEMDeliveryFormat : std::int32_t {
    emdFormatUnknown = 0,
    emDFNone = 1,
    emDFFilePerMixSource = 2,
    emDFSingleFile = 3,
};

template <> struct PTSLEnumTraits<PTSLEMDeliveryFormat> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
