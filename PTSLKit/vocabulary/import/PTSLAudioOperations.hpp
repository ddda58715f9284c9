#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// What an import does with the audio files.
enum class PTSLAudioOperations : std::int32_t {
    aOperationsUnknown = 0,
    addAudio = 1,
    copyAudio = 2,
    convertAudio = 3,
    default_ = 4,
};

template <> struct PTSLEnumTraits<PTSLAudioOperations> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
