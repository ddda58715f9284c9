/*
 * Carries a colouring request: two optional lists that pick the tracks and one colour index for
 * all of them.
 */
#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/common/SuccessCountResponse.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace PTSLKit {

/// Colours tracks given by id or by name.
struct SetTrackColor {
    // Either list, both or neither can be set; absent is not the same as empty.
    std::optional<std::vector<std::string>> trackIds{};
    std::optional<std::vector<std::string>> trackNames{};
    // Not an optional, so a request left at its default carries index 0, not a missing index.
    std::int64_t colorIndex = 0;

    static constexpr PTSLCommand command = PTSLCommand::setTrackColor;
    static constexpr bool hasBody = true;
    using Response = SuccessCountResponse;

    static constexpr auto fields() {
        return std::tuple{PTSLField{"trackIds", &SetTrackColor::trackIds},
                          PTSLField{"trackNames", &SetTrackColor::trackNames},
                          PTSLField{"colorIndex", &SetTrackColor::colorIndex}};
    }
    bool operator==(const SetTrackColor&) const = default;
};

} // namespace PTSLKit
