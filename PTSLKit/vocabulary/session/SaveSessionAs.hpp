/*
 * Describes a save-as request as plain data: two texts, the command they belong to, and a list
 * that ties each text to its key.
 */
#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/vocabulary/common/PTSLEmpty.hpp"
#include "PTSLKit/coding/PTSLField.hpp"

#include <string>
#include <tuple>

namespace PTSLKit {

/// Saves the open session under another name and folder.
struct SaveSessionAs {
    // Both members are plain strings, so an unset one is an empty text, not an absent value.
    std::string sessionName{};
    std::string sessionLocation{};

    static constexpr PTSLCommand command = PTSLCommand::saveSessionAs;
    static constexpr bool hasBody = true;
    using Response = PTSLEmpty;

    static constexpr auto fields() {
        return std::tuple{PTSLField{"sessionName", &SaveSessionAs::sessionName},
                          PTSLField{"sessionLocation", &SaveSessionAs::sessionLocation}};
    }
    bool operator==(const SaveSessionAs&) const = default;
};

} // namespace PTSLKit
