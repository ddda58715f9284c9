#pragma once

#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// User-perceived characters (extended grapheme clusters) of text typed by people, as the
/// in-memory back end's checks count and classify them. Bytes that are not UTF-8 form
/// characters of their own, which are neither letters nor numbers. Linear in the text's size.
/// Pure: any thread.
struct Graphemes {
    /// The characters of `utf8` in order, as pieces of its bytes.
    static std::vector<std::string_view> split(std::string_view utf8);
    /// True when the character's first code point is a letter or a number of any script
    /// (marks after it do not matter).
    static bool isLetterOrNumber(std::string_view character);
    /// True when the character's first code point is an upper-case letter.
    static bool isUppercase(std::string_view character);
    /// True when the character's first code point is a number.
    static bool isNumber(std::string_view character);
};

} // namespace KeloAPIKit
