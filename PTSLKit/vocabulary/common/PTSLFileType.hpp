#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// The file type of a new session.
enum class PTSLFileType : std::int32_t {
    fTypeUnknown = 0,
    ftWAVE = 1,
    ftAIFF = 2,
    ftAAF = 3,
    ftOMF = 4,
    fTypeMXF = 5,
};

template <> struct PTSLEnumTraits<PTSLFileType> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
