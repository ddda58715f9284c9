#include "support/text/Text.hpp"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace Support {
namespace {

icu::UnicodeString toUnicode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Walks the grapheme boundaries and returns the UTF-16 offset after `count` clusters,
// together with how many clusters there were up to that point.
std::pair<int32_t, std::size_t> graphemeBoundary(const icu::UnicodeString& text, std::size_t count) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return {text.length(), static_cast<std::size_t>(text.countChar32())};
    it->setText(text);
    std::size_t seen = 0;
    int32_t end = it->first();
    while (seen < count) {
        int32_t next = it->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
        ++seen;
    }
    return {end, seen};
}

} // namespace

bool Text::isValidUTF8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    if (static_cast<std::size_t>(length) != bytes.size()) return false;
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string Text::decodeLossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
    }
    return out;
}

std::size_t Text::graphemeCount(std::string_view utf8) {
    return graphemeBoundary(toUnicode(utf8), static_cast<std::size_t>(-1)).second;
}

std::string Text::graphemePrefix(std::string_view utf8, std::size_t count) {
    const icu::UnicodeString text = toUnicode(utf8);
    const auto [end, seen] = graphemeBoundary(text, count);
    (void)seen;
    return toUTF8(text.tempSubString(0, end));
}

std::string Text::lowercased(std::string_view utf8) {
    return toUTF8(toUnicode(utf8).toLower(icu::Locale::getRoot()));
}

std::string Text::uppercased(std::string_view utf8) {
    return toUTF8(toUnicode(utf8).toUpper(icu::Locale::getRoot()));
}

std::string_view Text::trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

} // namespace Support
