/*
 * Wraps audio data in an import request, moving it to avoid copying the file list.
 */
#include "PTSLKit/vocabulary/import/ImportAudio.hpp"

#include <utility>

namespace PTSLKit {

ImportAudio ImportAudio::make(PTSLAudioData audioData) {
    return {.sessionPath = {}, .importType = PTSLImportType::audio, .audioData = std::move(audioData)};
}

} // namespace PTSLKit
