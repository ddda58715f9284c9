#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Support {

/// UTF-8 and grapheme helpers on ICU. Pure: any thread.
struct Text {
    /// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates).
    static bool isValidUTF8(std::string_view bytes);

    /// `bytes` as UTF-8 with every ill-formed sequence replaced by U+FFFD.
    static std::string decodeLossy(std::string_view bytes);

    /// Number of extended grapheme clusters, as a reader counts characters.
    static std::size_t graphemeCount(std::string_view utf8);

    /// The first `count` extended grapheme clusters of `utf8` (the whole text when shorter).
    static std::string graphemePrefix(std::string_view utf8, std::size_t count);

    /// Lower-case and upper-case forms under the root locale (no Turkish dotless i surprises).
    static std::string lowercased(std::string_view utf8);
    static std::string uppercased(std::string_view utf8);

    /// `text` with white space and line breaks removed from both ends.
    static std::string_view trimmed(std::string_view text);
};

} // namespace Support
