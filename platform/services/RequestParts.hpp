#pragma once

// The optional parts of the live services' requests: a query item or body member goes out only
// when its value is given and is not the empty text, and then exactly as given.

#include "platform/code/CodeCommitFile.hpp"
#include "platform/foundation/JSONValue.hpp"
#include "platform/foundation/KeloEnvironment.hpp"

#include <optional>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// Appends (name, value) when `value` is given and not empty.
void addIfGiven(std::vector<QueryItem>& query, const std::string& name,
                const std::optional<std::string>& value);

/// Sets the text member `key` when `value` is given and not empty.
void putIfGiven(JSONValue::Object& body, const std::string& key, const std::optional<std::string>& value);

/// The files of a commit as the "files" member: one {"path", "content"} object each, in order.
JSONValue commitFilesJSON(const std::vector<CodeCommitFile>& files);

} // namespace KeloAPIKit
