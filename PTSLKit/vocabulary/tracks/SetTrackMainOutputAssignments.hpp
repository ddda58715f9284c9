#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/vocabulary/common/PTSLEmpty.hpp"
#include "PTSLKit/coding/PTSLField.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace PTSLKit {

/// Routes the main outputs of tracks given by id or by name.
/// The field is spelled `signalpathIds`, so its key is signalpath_ids.
struct SetTrackMainOutputAssignments {
    std::optional<std::vector<std::string>> trackIds{};
    std::optional<std::vector<std::string>> trackNames{};
    std::vector<std::string> signalpathIds{};

    static constexpr PTSLCommand command = PTSLCommand::setTrackMainOutputAssignments;
    static constexpr bool hasBody = true;
    using Response = PTSLEmpty;

    static constexpr auto fields() {
        return std::tuple{PTSLField{"trackIds", &SetTrackMainOutputAssignments::trackIds},
                          PTSLField{"trackNames", &SetTrackMainOutputAssignments::trackNames},
                          PTSLField{"signalpathIds", &SetTrackMainOutputAssignments::signalpathIds}};
    }
    bool operator==(const SetTrackMainOutputAssignments&) const = default;
};

} // namespace PTSLKit
