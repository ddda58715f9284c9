#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// Where the exported file is written.
enum class PTSLEMFileDestination : std::int32_t {
    emfDestinationUnknown = 0,
    emFDNone = 1,
    emFDSessionFolder = 2,
    emFDDirectory = 3,
};

template <> struct PTSLEnumTraits<PTSLEMFileDestination> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
