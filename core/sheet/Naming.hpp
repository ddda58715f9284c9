#pragma once

#include "core/sheet/NamingContext.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace TessalyCore {

/// Expands file-name and folder patterns with "{artist}", "{title}", "{version}", "{rate}",
/// "{bits}", "{client}", "{session}" and "{date}"; unknown braces stay literal. Never fails.
/// Pure: any thread.
struct Naming {
    /// The longest name of one file or folder that file systems take, in bytes.
    static constexpr std::size_t maxNameBytes = 255;
    /// What a print's file name gains after name(): the DAW's extension (".aiff" at the
    /// longest) and then the receipt's ".receipt.kelo".
    static constexpr std::size_t printSuffixBytes = 18;

    /// A file name without extension: placeholders filled in the order above, " -  - "
    /// collapsed, spaces and hyphens trimmed, then sanitize() with room for printSuffixBytes.
    /// "{rate}" is kHz ("48", "44.1").
    static std::string name(std::string_view pattern, std::string_view version, std::int64_t sampleRate,
                            std::int64_t bitDepth, const NamingContext& context);

    /// A relative folder path: each context value sanitized (an empty one becomes "-"),
    /// empty components dropped, "." and ".." components turned into "_" so the path
    /// stays below the delivery root, each component cut to maxNameBytes. Empty when nothing
    /// but slashes remains.
    static std::string folder(std::string_view pattern, const NamingContext& context);

    /// `text` as one path component: blanks at its ends are trimmed; / \ : * ? " < > |, the
    /// control characters U+0000 to U+001F and DEL each become "_"; a result of "." or ".."
    /// becomes "_" and any other leading "." becomes "_", so no name is hidden; and the result
    /// is cut at a character boundary to at most maxNameBytes - `reservedBytes` bytes, leaving
    /// room for the extension a caller appends.
    static std::string sanitize(std::string_view text, std::size_t reservedBytes = 0);
    /// `text` cut at a character boundary to at most `limit` bytes.
    static std::string cutToBytes(std::string text, std::size_t limit);
};

} // namespace TessalyCore
