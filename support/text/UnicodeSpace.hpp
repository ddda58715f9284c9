#pragma once

#include <string_view>

namespace Support {

/// Unicode white space as the platform's records trim it, wider than Text::trimmed's ASCII set:
/// a no-break space or an ideographic space typed into a form counts as blank too. Bytes that
/// are not UTF-8 are never space, so trimming stops at them. Pure: any thread.
struct UnicodeSpace {
    /// A space separator (general category Zs) or a tab.
    static bool isHorizontal(char32_t c);
    /// Horizontal space or a line break: LF, VT, FF, CR, NEL, U+2028 and U+2029.
    static bool isSpaceOrNewline(char32_t c);

    /// `utf8` without space and line breaks at both ends.
    static std::string_view trimmed(std::string_view utf8);
    /// `utf8` without horizontal space at both ends; line breaks stay.
    static std::string_view trimmedHorizontal(std::string_view utf8);
};

} // namespace Support
