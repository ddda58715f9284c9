#pragma once

#include "PTSLKit/PTSLCommand.hpp"
#include "PTSLKit/PTSLField.hpp"
#include "PTSLKit/SessionAudioFormatResponse.hpp"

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
