#pragma once

#include "PTSLKit/coding/PTSLField.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace PTSLKit {

/// A file as Pro Tools names it: its path and its file id.
struct PTSLFileLocation {
    std::optional<std::string> path{};
    std::optional<std::string> fileId{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"path", &PTSLFileLocation::path},
                          PTSLField{"fileId", &PTSLFileLocation::fileId}};
    }
    bool operator==(const PTSLFileLocation&) const = default;
};

} // namespace PTSLKit
