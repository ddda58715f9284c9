#pragma once

#include "PTSLKit/vocabulary/export/PTSLEMFileDestination.hpp"
#include "PTSLKit/vocabulary/export/PTSLEMImportOptions.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/common/PTSLTripleBool.hpp"

#include <string>
#include <tuple>

namespace PTSLKit {

/// Where an export goes and whether it is imported back.
struct PTSLEMLocationInfo {
    PTSLTripleBool importAfterBounce{};
    PTSLEMImportOptions importOptions{};
    PTSLEMFileDestination fileDestination{};
    std::string directory{};

    /// Into `directory` (a "/" appended unless it ends in one), not imported back.
    static PTSLEMLocationInfo make(std::string directory);

    static constexpr auto fields() {
        return std::tuple{PTSLField{"importAfterBounce", &PTSLEMLocationInfo::importAfterBounce},
                          PTSLField{"importOptions", &PTSLEMLocationInfo::importOptions},
                          PTSLField{"fileDestination", &PTSLEMLocationInfo::fileDestination},
                          PTSLField{"directory", &PTSLEMLocationInfo::directory}};
    }
    bool operator==(const PTSLEMLocationInfo&) const = default;
};

} // namespace PTSLKit
