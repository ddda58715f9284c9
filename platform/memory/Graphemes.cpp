/*
 * Cuts text into user-perceived characters with ICU and classifies a character by its first code
 * point. The pieces from split are views into the caller's bytes and can be passed straight to the
 * classifying methods, which look no further than that first code point.
 */
#include "platform/memory/Graphemes.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace KeloAPIKit {

namespace {

// The first code point of a character; negative for bytes that are not UTF-8.
UChar32 base(std::string_view character) {
    // U8_NEXT reads a byte without checking the length first, so an empty view must not reach it.
    if (character.empty()) return -1;
    std::int32_t at = 0;
    UChar32 c = 0;
    U8_NEXT(character.data(), at, static_cast<std::int32_t>(std::min<std::size_t>(character.size(), INT32_MAX)), c);
    return c;
}

bool inCategories(std::string_view character, std::uint32_t mask) {
    const UChar32 c = base(character);
    return c >= 0 && (U_GET_GC_MASK(c) & mask) != 0;
}

} // namespace

std::vector<std::string_view> Graphemes::split(std::string_view utf8) {
    std::vector<std::string_view> characters;
    UErrorCode status = U_ZERO_ERROR;
    // Over the UTF-8 itself, so the boundaries are byte offsets into it.
    std::unique_ptr<UText, decltype(&utext_close)> text(
        utext_openUTF8(nullptr, utf8.data(), static_cast<std::int64_t>(utf8.size()), &status), &utext_close);
    // Whenever ICU reports a failure, here or below, the whole text comes back as a single
    // character, so callers get a count of 1 rather than an error.
    if (U_FAILURE(status)) return {utf8};
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return {utf8};
    clusters->setText(text.get(), status);
    if (U_FAILURE(status)) return {utf8};
    // Each boundary ends one piece and starts the next. An "e" with a combining acute accent
    // followed by "-" has boundaries 0, 3 and 4, giving pieces of 3 bytes and 1 byte. Empty text
    // has no second boundary and gives no pieces.
    for (std::int32_t start = clusters->first(), end = clusters->next(); end != icu::BreakIterator::DONE;
         start = end, end = clusters->next()) {
        characters.push_back(
            utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end) - static_cast<std::size_t>(start)));
    }
    return characters;
}

bool Graphemes::isLetterOrNumber(std::string_view character) {
    return inCategories(character, U_GC_L_MASK | U_GC_N_MASK);
}

bool Graphemes::isUppercase(std::string_view character) {
    const UChar32 c = base(character);
    // Tests the Unicode Uppercase property, which is wider than the upper-case letter category.
    return c >= 0 && u_isUUppercase(c);
}

bool Graphemes::isNumber(std::string_view character) { return inCategories(character, U_GC_N_MASK); }

} // namespace KeloAPIKit
