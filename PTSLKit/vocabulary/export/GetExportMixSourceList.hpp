#pragma once

#include "PTSLKit/vocabulary/export/ExportMixSourceListResponse.hpp"
#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/vocabulary/export/PTSLEMSourceType.hpp"
#include "PTSLKit/coding/PTSLField.hpp"

#include <tuple>

namespace PTSLKit {

/// Asks for the names of the sources of one kind that a bounce can take.
struct GetExportMixSourceList {
    PTSLEMSourceType type{};

    static constexpr PTSLCommand command = PTSLCommand::getExportMixSourceList;
    static constexpr bool hasBody = true;
    using Response = ExportMixSourceListResponse;

    static constexpr auto fields() { return std::tuple{PTSLField{"type", &GetExportMixSourceList::type}}; }
    bool operator==(const GetExportMixSourceList&) const = default;
};

} // namespace PTSLKit
