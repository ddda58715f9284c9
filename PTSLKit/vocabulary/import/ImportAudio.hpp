/*
 * Defines the audio import request, which pairs the import command with ImportResponse as its
 * reply type. make() sets the import type and takes the nested PTSLAudioData, which says what to
 * import and where.
 */
#pragma once

#include "PTSLKit/vocabulary/import/ImportResponse.hpp"
#include "PTSLKit/vocabulary/import/PTSLAudioData.hpp"
#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/import/PTSLImportType.hpp"

#include <string>
#include <tuple>

namespace PTSLKit {

/// Imports audio files into the open session.
struct ImportAudio {
    std::string sessionPath{};
    // Value-initialized to 0 by default; make() sets it to audio, and a request built by hand has
    // to set it too.
    PTSLImportType importType{};
    PTSLAudioData audioData{};

    static constexpr PTSLCommand command = PTSLCommand::import_;
    static constexpr bool hasBody = true;
    using Response = ImportResponse;

    /// An audio import into the open session (empty session path).
    static ImportAudio make(PTSLAudioData audioData);

    static constexpr auto fields() {
        return std::tuple{PTSLField{"sessionPath", &ImportAudio::sessionPath},
                          PTSLField{"importType", &ImportAudio::importType},
                          PTSLField{"audioData", &ImportAudio::audioData}};
    }
    bool operator==(const ImportAudio&) const = default;
};

} // namespace PTSLKit
