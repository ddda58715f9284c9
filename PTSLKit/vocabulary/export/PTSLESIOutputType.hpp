#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// Whether the session information is written to a file or returned as a string.
enum class PTSLESIOutputType : std::int32_t {
    esiUnknown = 0,
    esiFile = 1,
    esiString = 2,
};

template <> struct PTSLEnumTraits<PTSLESIOutputType> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
