/*
 * Builds the audio part of an import from a file list, a copy flag and a target.
 */
#include "PTSLKit/vocabulary/import/PTSLAudioData.hpp"

#include <utility>

namespace PTSLKit {

PTSLAudioData PTSLAudioData::make(std::vector<std::string> fileList, bool copy,
                                  PTSLMediaDestination destination, PTSLMediaLocation location,
                                  PTSLSpotLocationData spotLocation) {
    // destination and location are each written to two members; keep the pairs equal when changing
    // either. destinationPath stays empty.
    return {.fileList = std::move(fileList),
            .audioOperations = copy ? PTSLAudioOperations::copyAudio : PTSLAudioOperations::addAudio,
            .destinationPath = {},
            .destination = destination,
            .location = location,
            .locationData = std::move(spotLocation),
            .audioDestination = destination,
            .audioLocation = location};
}

} // namespace PTSLKit
