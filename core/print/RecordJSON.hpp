#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace TessalyCore {

/// Reading and writing helpers shared by the print and delivery records. Pure: any thread.
struct RecordJSON {
    /// The member `name` as an array of strings; throws Support::SupportError(json) naming it.
    static std::vector<std::string> stringList(const nlohmann::json& object, std::string_view name);
    /// `value` as a JSON number; throws RecordError(encoding) naming `name` when it is not
    /// finite, since JSON has no spelling for NaN or an infinity.
    static nlohmann::json finiteNumber(double value, std::string_view name);
};

} // namespace TessalyCore
