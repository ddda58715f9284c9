#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/session/SessionAudioFormatResponse.hpp"

#include <tuple>

namespace PTSLKit {

/// Asks for the audio file format of the open session; sent without a body.
struct GetSessionAudioFormat {
    static constexpr PTSLCommand command = PTSLCommand::getSessionAudioFormat;
    static constexpr bool hasBody = false;
    using Response = SessionAudioFormatResponse;

    static constexpr auto fields() { return std::tuple<>{}; }
    bool operator==(const GetSessionAudioFormat&) const = default;
};

} // namespace PTSLKit
