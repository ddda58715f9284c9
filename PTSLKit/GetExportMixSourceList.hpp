#pragma once

#include "PTSLKit/ExportMixSourceListResponse.hpp"
#include "PTSLKit/PTSLCommand.hpp"
#include "PTSLKit/PTSLEMSourceType.hpp"
#include "PTSLKit/PTSLField.hpp"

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
