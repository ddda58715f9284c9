#pragma once

#include "platform/devices/DeviceFileEntry.hpp"
#include "platform/foundation/JSONValue.hpp"
#include "platform/foundation/KeloEnvironment.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// `prefix` + the percent-encoded `id` + `suffix`: "/api/docs/" + "a b" + "/archive" gives
/// "/api/docs/a%20b/archive". Pure: any thread.
std::string resourcePath(std::string_view prefix, std::string_view id, std::string_view suffix);

/// "/api/messages/" + the percent-encoded conversation id + `suffix`. Pure.
std::string messagePath(std::string_view conversationId, std::string_view suffix);

/// The query of the code tree and blob routes: ("ref", ref) when a ref is given and not empty,
/// then always ("path", path). Pure.
std::vector<QueryItem> codeRefPathQuery(const std::optional<std::string>& ref, const std::string& path);

/// A device's fs.list answer as a listing. Entries that are not objects with a text "name" and
/// "path" are skipped; "is_dir" counts only when it is true; a file's "size" is its number
/// truncated toward zero (left out when it is no number, not finite or beyond 64 bits; a folder
/// never has one); "truncated" counts only when it is a flag. Throws KeloError::fabric("malformed
/// fs.list answer") unless "path" is a text and "entries" a list. Pure: any thread.
DeviceListing decodeFsList(const JSONValue& answer);

} // namespace KeloAPIKit
