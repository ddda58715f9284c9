#pragma once

#include "PTSLKit/vocabulary/import/PTSLAudioOperations.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/import/PTSLMediaDestination.hpp"
#include "PTSLKit/vocabulary/import/PTSLMediaLocation.hpp"
#include "PTSLKit/vocabulary/import/PTSLSpotLocationData.hpp"

#include <string>
#include <tuple>
#include <vector>

namespace PTSLKit {

/// Which audio files an import takes, how, and where they land.
struct PTSLAudioData {
    std::vector<std::string> fileList{};
    PTSLAudioOperations audioOperations{};
    std::string destinationPath{};
    PTSLMediaDestination destination{};
    PTSLMediaLocation location{};
    PTSLSpotLocationData locationData{};
    PTSLMediaDestination audioDestination{};
    PTSLMediaLocation audioLocation{};

    /// Copies the files when `copy` is set, else adds them in place; each destination and each
    /// location goes out under both of its keys.
    static PTSLAudioData make(std::vector<std::string> fileList, bool copy, PTSLMediaDestination destination,
                              PTSLMediaLocation location, PTSLSpotLocationData spotLocation);

    static constexpr auto fields() {
        return std::tuple{PTSLField{"fileList", &PTSLAudioData::fileList},
                          PTSLField{"audioOperations", &PTSLAudioData::audioOperations},
                          PTSLField{"destinationPath", &PTSLAudioData::destinationPath},
                          PTSLField{"destination", &PTSLAudioData::destination},
                          PTSLField{"location", &PTSLAudioData::location},
                          PTSLField{"locationData", &PTSLAudioData::locationData},
                          PTSLField{"audioDestination", &PTSLAudioData::audioDestination},
                          PTSLField{"audioLocation", &PTSLAudioData::audioLocation}};
    }
    bool operator==(const PTSLAudioData&) const = default;
};

} // namespace PTSLKit
