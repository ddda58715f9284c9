#pragma once

#include "PTSLKit/PTSLExchange.hpp"

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PTSLKit {

/// The recorded exchanges of one Pro Tools command; the content of one fixture file.
/// Compares by value.
struct PTSLFixture {
    std::string command{}; ///< the command's name, such as "GetTrackList"
    std::vector<PTSLExchange> exchanges{};
    /// True: exchanges are given out in order, one per request. Absent or false: the request
    /// body chooses.
    std::optional<bool> sequence{};

    bool operator==(const PTSLFixture&) const = default;

    nlohmann::json toJSON() const;
    /// Throws Support::SupportError(json) or PTSLJSONError naming the member at fault.
    static PTSLFixture fromJSON(const nlohmann::json& json);

    /// The fixture file's text: pretty-printed, members of every object in ascending order.
    std::string fileText() const;
    /// Reads a fixture file's text. Throws Support::SupportError(json) for text that is not
    /// JSON, or what fromJSON throws.
    static PTSLFixture fromFileText(std::string_view text);
};

} // namespace PTSLKit
