#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// The file type of an exported mix.
enum class PTSLEMFileType : std::int32_t {
    emfTypeUnknown = 0,
    emfTypeNone = 1,
    emfTypeMOV = 2,
    emfTypeWAV = 3,
    emfTypeAIFF = 4,
    emfTypeMP3 = 5,
    emfTypeMXFOPAtom = 6,
    emfTypeWAVADM = 7,
    emfTypeM4A = 8,
    emfTypeNull = 9,
};

template <> struct PTSLEnumTraits<PTSLEMFileType> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
