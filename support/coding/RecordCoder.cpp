/*
 * Non-template helpers of the record coder that turn a bad integer or an unexpected key into a
 * CodingError carrying its path.
 */
#include "support/coding/RecordCoder.hpp"

#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"

#include <algorithm>

namespace Support::RecordCoderDetail {

std::int64_t readInteger(const nlohmann::json& json, const CodingPath& path) {
    try {
        // The name only reaches a message that the catch drops; the path locates the value
        // instead.
        return StrictJSON::integer(json, "");
    } catch (const SupportError&) {
        wrongType(path, CodingError::Expected::integer);
    }
}

void wrongType(const CodingPath& path, CodingError::Expected expected) {
    throw CodingError(CodingError::Kind::wrongType, path, expected);
}

void refuseUnknownKeys(const nlohmann::json& object, CodingPath& path, const std::vector<std::string>& known) {
    for (const auto& [key, value] : object.items()) {
        if (std::find(known.begin(), known.end(), key) != known.end()) continue;
        // Puts the offending key on the path while the error is built; unwinding takes it off
        // again.
        const Step step(path, key);
        throw CodingError(CodingError::Kind::unknownKey, path);
    }
}

} // namespace Support::RecordCoderDetail
