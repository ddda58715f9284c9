#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// The audio file format of a session.
enum class PTSLSessionAudioFormat : std::int32_t {
    saFormatUnknown = 0,
    safWAVE = 1,
    safAIFF = 2,
};

template <> struct PTSLEnumTraits<PTSLSessionAudioFormat> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
