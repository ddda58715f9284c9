#pragma once

#include "PTSLKit/coding/PTSLField.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace PTSLKit {

/// Reply of ImportAudio; an empty list differs from an absent one.
struct ImportResponse {
    std::optional<std::vector<std::string>> fileList{};
    std::optional<std::string> destinationPath{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"fileList", &ImportResponse::fileList},
                          PTSLField{"destinationPath", &ImportResponse::destinationPath}};
    }
    bool operator==(const ImportResponse&) const = default;
};

} // namespace PTSLKit
