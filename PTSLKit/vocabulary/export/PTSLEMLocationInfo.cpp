/*
 * Builds an export location in a given directory, with the import back switched off.
 */
#include "PTSLKit/vocabulary/export/PTSLEMLocationInfo.hpp"

#include <utility>

namespace PTSLKit {

PTSLEMLocationInfo PTSLEMLocationInfo::make(std::string directory) {
    // "/mix" becomes "/mix/", "/mix/" stays unchanged, and an empty string becomes "/".
    if (!directory.ends_with('/')) directory += '/';
    return {.importAfterBounce = PTSLTripleBool::tbFalse,
            .importOptions = {},
            .fileDestination = PTSLEMFileDestination::emFDDirectory,
            .directory = std::move(directory)};
}

} // namespace PTSLKit
