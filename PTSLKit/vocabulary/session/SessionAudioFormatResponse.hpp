/*
 * Holds the current audio format and the possible ones, with a field list that ties each member to
 * its key.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/session/PTSLSessionAudioFormat.hpp"

#include <optional>
#include <tuple>
#include <vector>

namespace PTSLKit {

/// Reply of GetSessionAudioFormat.
struct SessionAudioFormatResponse {
    std::optional<PTSLSessionAudioFormat> currentSetting{};
    // An absent optional differs from a present but empty list, and operator== tells the two
    // apart.
    std::optional<std::vector<PTSLSessionAudioFormat>> possibleSettings{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"currentSetting", &SessionAudioFormatResponse::currentSetting},
                          PTSLField{"possibleSettings", &SessionAudioFormatResponse::possibleSettings}};
    }
    bool operator==(const SessionAudioFormatResponse&) const = default;
};

} // namespace PTSLKit
