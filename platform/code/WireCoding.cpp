/*
 * Looks up keys in a JSON object, treating null like a missing key.
 */
#include "platform/code/WireCoding.hpp"

namespace KeloAPIKit {

bool WireCoding::isAbsent(const nlohmann::json& object, std::string_view key) {
    const auto found = object.find(std::string(key));
    return found == object.end() || found->is_null();
}

std::string WireCoding::firstString(const nlohmann::json& object, std::initializer_list<std::string_view> keys,
                                    const Support::CodingPath& at) {
    for (std::string_view key : keys) {
        // Only absence moves on to the next key: for keys a and b, {"a": null, "b": "x"} gives
        // "x", while {"a": 5, "b": "x"} throws at a.
        if (isAbsent(object, key)) continue;
        Support::CodingPath path = at;
        path.push(std::string(key));
        return Support::RecordCoder::read<std::string>(object.at(std::string(key)), path, platformCoding);
    }
    return {};
}

} // namespace KeloAPIKit
