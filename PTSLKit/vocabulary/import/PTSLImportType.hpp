#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// Whether an import brings in a session or audio.
enum class PTSLImportType : std::int32_t {
    iTypeUnknown = 0,
    session = 1,
    audio = 2,
};

template <> struct PTSLEnumTraits<PTSLImportType> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
