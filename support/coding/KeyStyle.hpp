#pragma once

#include <string>
#include <string_view>

namespace Support {

/// How a record's field names, written in camelCase as the members are, become keys.
enum class KeyStyle {
    asWritten, ///< the field name itself
    snakeCase, ///< "saveOnClose" is save_on_close: the DAW's bodies, the platform's wire, YAML
    camelCase, ///< "save_on_close" is saveOnClose; a name without an inner "_" stays as written
};

/// camelCase to snake_case: `saveOnClose` becomes save_on_close, `fileId` file_id; a run of
/// capitals is one word (`pathToAAF` is path_to_aaf, `URLValue` url_value). Pure.
std::string snakeCase(std::string_view name);

/// snake_case to camelCase: session_id and session_ID become sessionId; leading and trailing
/// underscores stay; a key without an inner underscore stays as it is. Pure.
std::string camelCase(std::string_view key);

/// The key of the field `name` in `style`.
std::string styledKey(std::string_view name, KeyStyle style);

} // namespace Support
