#pragma once

#include "PTSLKit/coding/PTSLEnum.hpp"

#include <cstdint>

namespace PTSLKit {

/// The text encoding of the session-information file.
enum class PTSLTextAsFileFormat : std::int32_t {
    tfFormatUnknown = 0,
    textEdit = 1,
    utf8 = 2,
};

template <> struct PTSLEnumTraits<PTSLTextAsFileFormat> { static const PTSLEnumTable& table(); };

} // namespace PTSLKit
