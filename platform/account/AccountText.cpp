/*
 * Walks UTF-8 text one code point at a time and tests each against Unicode's character classes.
 * The public functions share that walk, and its offsets are byte positions, so they can cut the
 * original view.
 */
#include "platform/account/AccountText.hpp"

#include <cstdint>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace KeloAPIKit {
namespace {

struct CodePoint {
    UChar32 value;
    std::int32_t start, end;
};

// Calls `visit` with each character in order until it returns false; false when it did.
template <class Visit> bool everyCodePoint(std::string_view text, Visit visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 c = 0;
        // Moves offset past the character and sets c negative for ill-formed bytes, hence the c >=
        // 0 tests before a class lookup.
        U8_NEXT(bytes, offset, length, c);
        if (!visit(CodePoint{c, start, offset})) return false;
    }
    return true;
}

bool isWhiteSpace(UChar32 c) {
    return c >= 0 && u_isUWhiteSpace(c);
}

} // namespace

bool AccountText::isHorizontallyBlank(std::string_view text) {
    // Empty text counts as blank, since no character fails the test.
    return everyCodePoint(text, [](CodePoint c) { return c.value == '\t' || (c.value >= 0 && u_charType(c.value) == U_SPACE_SEPARATOR); });
}

bool AccountText::holdsWhiteSpace(std::string_view text) {
    return !everyCodePoint(text, [](CodePoint c) { return !isWhiteSpace(c.value); });
}

std::string_view AccountText::trimmed(std::string_view text) {
    std::int32_t first = -1;
    std::int32_t end = 0;
    everyCodePoint(text, [&](CodePoint c) {
        if (!isWhiteSpace(c.value)) {
            if (first < 0) first = c.start;
            // Moves on with each character that is not white space, so inner spaces stay: " a b "
            // gives first 1, end 4 and the view "a b".
            end = c.end;
        }
        return true;
    });
    return first < 0 ? std::string_view() : text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first));
}

} // namespace KeloAPIKit
