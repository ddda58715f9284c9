/*
 * Trims text by decoding one UTF-8 code point at a time from each end and stopping at the first
 * one the given predicate refuses. Both public trims share this walk and differ only in their
 * predicate. The result is a view into the caller's text, so it must not outlive that text.
 */
#include "support/text/UnicodeSpace.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace Support {
namespace {

// ICU's macros count in int32_t; a longer text is only looked at within 2 GiB of each end.
std::size_t window(std::size_t size) { return std::min<std::size_t>(size, INT32_MAX); }

template <typename IsSpace> std::string_view trimmedBy(std::string_view text, IsSpace isSpace) {
    const auto* head = reinterpret_cast<const uint8_t*>(text.data());
    const auto headLength = static_cast<int32_t>(window(text.size()));
    int32_t start = 0;
    while (start < headLength) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(head, next, headLength, c);
        // ICU makes c negative for an ill-formed sequence. That is tested before the cast, and
        // start stays in front of those bytes.
        if (c < 0 || !isSpace(static_cast<char32_t>(c))) break;
        start = next;
    }
    const std::string_view rest = text.substr(static_cast<std::size_t>(start));
    // For the bytes C2 A0 61 20, start stops at 2, rest holds 61 20, and end falls from 2 to 1, so
    // one byte is returned.
    const std::string_view tail = rest.substr(rest.size() - window(rest.size()));
    const auto* s = reinterpret_cast<const uint8_t*>(tail.data());
    auto end = static_cast<int32_t>(tail.size());
    while (end > 0) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, 0, previous, c);
        if (c < 0 || !isSpace(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return rest.substr(0, rest.size() - (tail.size() - static_cast<std::size_t>(end)));
}

} // namespace

bool UnicodeSpace::isHorizontal(char32_t c) {
    // ICU classes a tab as a control character, not a separator, so it needs its own test.
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool UnicodeSpace::isSpaceOrNewline(char32_t c) {
    return isHorizontal(c) || (c >= U'\n' && c <= U'\r') || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::string_view UnicodeSpace::trimmed(std::string_view utf8) { return trimmedBy(utf8, isSpaceOrNewline); }

std::string_view UnicodeSpace::trimmedHorizontal(std::string_view utf8) { return trimmedBy(utf8, isHorizontal); }

} // namespace Support
