#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// A downloaded file: the answer's body and the name its Content-Disposition gives. A plain value.
struct RawDownload {
    std::string data;
    /// nullopt when the answer names no file (or a name that is unsafe to use).
    std::optional<std::string> filename;

    bool operator==(const RawDownload&) const = default;
};

/// The file name of a Content-Disposition value: the first parameter spelled "filename="
/// (any letter case) decides; surrounding quotes go, then every folder part before the last
/// "/" or "\"; blanks and tabs are trimmed. No unescaping, no percent-decoding, and the
/// extended "filename*=" form is not read. nullopt for no value, no such parameter, an empty
/// name, and for names a caller could not safely join to a folder: "." and "..", and names
/// holding NUL or another control character. Pure: any thread.
std::optional<std::string> contentDispositionFilename(const std::optional<std::string>& value);

} // namespace KeloAPIKit
