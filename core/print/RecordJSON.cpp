/*
 * Checks values at the JSON boundary of the records: one helper admits only arrays of strings on
 * reading, the other only finite numbers on writing.
 */
#include "core/print/RecordJSON.hpp"

#include "core/print/RecordError.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"

#include <cmath>
#include <fmt/core.h>
#include <nlohmann/json.hpp>

namespace TessalyCore {

std::vector<std::string> RecordJSON::stringList(const nlohmann::json& object, std::string_view name) {
    const auto& value = Support::StrictJSON::member(object, name);
    if (!value.is_array())
        throw Support::SupportError(Support::SupportError::Kind::json,
                                    fmt::format("'{}' is not an array", name));
    std::vector<std::string> list;
    list.reserve(value.size());
    // Each item is checked under the list's own name, so an error names the member, not the
    // position.
    for (const auto& item : value)
        list.push_back(Support::StrictJSON::string(item, name));
    return list;
}

nlohmann::json RecordJSON::finiteNumber(double value, std::string_view name) {
    // Without this check nlohmann::json would write NaN or an infinity as null.
    if (!std::isfinite(value))
        throw RecordError(RecordError::Kind::encoding, fmt::format("'{}' is not a finite number", name));
    return value;
}

} // namespace TessalyCore
