/*
 * Builds a CreateSession request from a caller's choices, working out whether a template is used
 * and turning off the cloud and AAF options.
 */
#include "PTSLKit/vocabulary/session/CreateSession.hpp"

#include <utility>

namespace PTSLKit {

CreateSession CreateSession::make(std::string sessionName, std::string sessionLocation,
                                  PTSLSampleRate sampleRate, PTSLFileType fileType,
                                  PTSLIOSettings inputOutputSettings, bool isInterleaved,
                                  std::string templateGroup, std::string templateName) {
    // Only templateName decides this. With a templateGroup but an empty templateName the flag is
    // false, yet the group is still carried in the request.
    const bool fromTemplate = !templateName.empty();
    return {.sessionName = std::move(sessionName),
            .createFromTemplate = fromTemplate,
            .templateGroup = std::move(templateGroup),
            .templateName = std::move(templateName),
            .fileType = fileType,
            .sampleRate = sampleRate,
            .inputOutputSettings = inputOutputSettings,
            .isInterleaved = isInterleaved,
            .sessionLocation = std::move(sessionLocation),
            .isCloudProject = false,
            .createFromAaf = false,
            .pathToAaf = {}};
}

} // namespace PTSLKit
