#pragma once

#include <string_view>

namespace KeloAPIKit {

/// White space in the account's texts, by Unicode's classes rather than ASCII's: names and
/// locations come from people who type in every script. Bytes that are not UTF-8 count as
/// ordinary characters. Pure: any thread.
struct AccountText {
    /// True when `text` holds nothing but spaces and tabs (line breaks are not blank).
    static bool isHorizontallyBlank(std::string_view text);
    /// True when any character of `text` is white space or a line break.
    static bool holdsWhiteSpace(std::string_view text);
    /// `text` without white space and line breaks at either end.
    static std::string_view trimmed(std::string_view text);
};

} // namespace KeloAPIKit
