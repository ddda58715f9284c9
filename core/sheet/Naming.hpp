#pragma once

#include "core/sheet/NamingContext.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace TessalyCore {

/// Expands file-name and folder patterns with "{artist}", "{title}", "{version}", "{rate}",
/// "{bits}", "{client}", "{session}" and "{date}"; unknown braces stay literal. Never fails.
/// Pure: any thread.
struct Naming {
    /// A file name without extension: placeholders filled in the order above, " -  - "
    /// collapsed, spaces and hyphens trimmed, then sanitize(). "{rate}" is kHz ("48", "44.1").
    static std::string name(std::string_view pattern, std::string_view version, std::int64_t sampleRate,
                            std::int64_t bitDepth, const NamingContext& context);

    /// A relative folder path: each context value sanitized (an empty one becomes "-"),
    /// empty components dropped, "." and ".." components turned into "_" so the path
    /// stays below the delivery root. Empty when nothing but slashes remains.
    static std::string folder(std::string_view pattern, const NamingContext& context);

    /// `text` as one path component: / \ : * ? " < > | and NUL each become "_", blanks are
    /// trimmed, and a result of "." or ".." becomes "_".
    static std::string sanitize(std::string_view text);
};

} // namespace TessalyCore
