/*
 * Builds the session-text request from two caller flags and fixes the other eleven fields.
 */
#include "PTSLKit/vocabulary/export/ExportSessionInfoAsText.hpp"

namespace PTSLKit {

// Designated initializers must follow the member order of the struct, so a member moved there has
// to move here too. The empty outputPath goes with esiString, which returns the text instead of
// writing a file.
ExportSessionInfoAsText ExportSessionInfoAsText::make(bool includePluginList, bool includeMarkers) {
    return {.includeFileList = false,
            .includeClipList = false,
            .includeMarkers = includeMarkers,
            .includePluginList = includePluginList,
            .includeTrackEdls = false,
            .showSubFrames = false,
            .includeUserTimestamps = false,
            .trackListType = PTSLTrackListType::allTracks,
            .fadeHandlingType = PTSLFadeHandlingType::showCrossfades,
            .trackOffsetOptions = PTSLTrackOffsetOptions::timeCode,
            .textAsFileFormat = PTSLTextAsFileFormat::utf8,
            .outputType = PTSLESIOutputType::esiString,
            .outputPath = {}};
}

} // namespace PTSLKit
