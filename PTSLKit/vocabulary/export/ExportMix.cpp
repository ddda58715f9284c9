/*
 * Fills a complete ExportMix from the few values a plain bounce needs.
 */
#include "PTSLKit/vocabulary/export/ExportMix.hpp"

#include <utility>

namespace PTSLKit {

ExportMix ExportMix::make(std::string fileName, std::string directory,
                          std::vector<PTSLEMSourceInfo> mixSources, PTSLEMAudioInfo audioInfo,
                          PTSLEMFileType fileType, bool offlineBounce) {
    // Designated initialisers must keep the order of declaration. The sources go into
    // mixSourceList while filesList stays empty, and offlineBounce becomes tbTrue or tbFalse,
    // never the zero value tBoolUnknown.
    return {.presetPath = {},
            .fileName = std::move(fileName),
            .fileType = fileType,
            .filesList = {},
            .audioInfo = std::move(audioInfo),
            .videoInfo = {},
            .locationInfo = PTSLEMLocationInfo::make(std::move(directory)),
            .dolbyAtmosInfo = {},
            .offlineBounce = offlineBounce ? PTSLTripleBool::tbTrue : PTSLTripleBool::tbFalse,
            .mixSourceList = std::move(mixSources)};
}

} // namespace PTSLKit
