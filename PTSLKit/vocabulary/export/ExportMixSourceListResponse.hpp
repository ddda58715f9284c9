#pragma once

#include "PTSLKit/coding/PTSLField.hpp"

#include <string>
#include <tuple>
#include <vector>

namespace PTSLKit {

/// Reply of GetExportMixSourceList; a missing or null list reads as empty.
struct ExportMixSourceListResponse {
    std::vector<std::string> sourceList{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"sourceList", &ExportMixSourceListResponse::sourceList, true}};
    }
    bool operator==(const ExportMixSourceListResponse&) const = default;
};

} // namespace PTSLKit
