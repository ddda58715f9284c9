/*
 * Adds optional text to a request by changing the caller's query list or JSON object in place, and
 * turns commit files into a JSON array.
 */
#include "platform/services/RequestParts.hpp"

namespace KeloAPIKit {

void addIfGiven(std::vector<QueryItem>& query, const std::string& name,
                const std::optional<std::string>& value) {
    if (value && !value->empty()) query.emplace_back(name, *value);
}

void putIfGiven(JSONValue::Object& body, const std::string& key, const std::optional<std::string>& value) {
    // A member already under this key is replaced, whereas addIfGiven appends a second item for a
    // repeated name.
    if (value && !value->empty()) body.insert_or_assign(key, JSONValue(*value));
}

JSONValue commitFilesJSON(const std::vector<CodeCommitFile>& files) {
    JSONValue::Array objects;
    for (const CodeCommitFile& file : files)
        objects.push_back(JSONValue::object({{"path", file.path}, {"content", file.content}}));
    return JSONValue(std::move(objects));
}

} // namespace KeloAPIKit
