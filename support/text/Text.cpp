#include "support/text/Text.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <vector>
#include <fmt/core.h>

namespace Support {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Calls `valid(piece)` for each longest well-formed run of `bytes` and `invalid(piece)` for each
// maximal subpart of an ill-formed sequence, in order; the pieces tile `bytes` exactly.
template <typename Valid, typename Invalid>
void forEachPiece(std::string_view bytes, Valid valid, Invalid invalid) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    // U8_NEXT counts in int32_t, so longer texts are walked in windows; a sequence cut short by
    // a window's end is read again at the start of the next one.
    std::size_t runStart = 0, i = 0;
    while (i < bytes.size()) {
        const std::size_t window = std::min<std::size_t>(bytes.size() - i, INT32_MAX);
        const auto length = static_cast<int32_t>(window);
        int32_t j = 0;
        while (j < length) {
            const int32_t start = j;
            UChar32 c;
            U8_NEXT(s + i, j, length, c);
            if (c >= 0) continue;
            if (j == length && i + window < bytes.size()) {
                j = start;
                break;
            }
            const std::size_t at = i + static_cast<std::size_t>(start);
            if (at > runStart) valid(bytes.substr(runStart, at - runStart));
            invalid(bytes.substr(at, static_cast<std::size_t>(j - start)));
            runStart = i + static_cast<std::size_t>(j);
        }
        i += static_cast<std::size_t>(j);
    }
    if (bytes.size() > runStart) valid(bytes.substr(runStart));
}

// Calls `character(c, bytes)` for each character of the well-formed runs of `bytes` and
// `invalid(piece)` for each maximal subpart of an ill-formed sequence, in order.
template <typename Character, typename Invalid>
void forEachCharacter(std::string_view bytes, Character character, Invalid invalid) {
    forEachPiece(
        bytes,
        [&](std::string_view run) {
            const auto* s = reinterpret_cast<const uint8_t*>(run.data());
            const auto length = static_cast<int32_t>(run.size());
            int32_t i = 0;
            while (i < length) {
                const int32_t start = i;
                UChar32 c;
                U8_NEXT(s, i, length, c);
                const auto from = static_cast<std::size_t>(start);
                character(c, run.substr(from, static_cast<std::size_t>(i) - from));
            }
        },
        invalid);
}

// The text in UTF-16 for ICU, each ill-formed piece as one U+FFFD, together with the byte
// offset in the original of every UTF-16 unit (and of the end), so a boundary ICU finds maps
// back to a cut between the bytes the caller gave.
struct Decoded {
    icu::UnicodeString text;
    std::vector<std::size_t> byteOffsets;
};

Decoded decoded(std::string_view bytes) {
    Decoded out;
    out.byteOffsets.reserve(bytes.size() + 1);
    std::size_t offset = 0;
    const auto add = [&](UChar32 c, std::size_t size) {
        out.text.append(c);
        for (int32_t unit = 0; unit < U16_LENGTH(c); ++unit)
            out.byteOffsets.push_back(offset);
        offset += size;
    };
    forEachCharacter(
        bytes, [&](UChar32 c, std::string_view character) { add(c, character.size()); },
        [&](std::string_view piece) { add(0xFFFD, piece.size()); });
    out.byteOffsets.push_back(offset);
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

template <typename Map> std::string caseMapped(std::string_view bytes, Map map) {
    std::string out;
    out.reserve(bytes.size());
    forEachPiece(
        bytes,
        [&](std::string_view run) {
            icu::UnicodeString text =
                icu::UnicodeString::fromUTF8(icu::StringPiece(run.data(), static_cast<int32_t>(run.size())));
            map(text).toUTF8String(out);
        },
        [&](std::string_view piece) { out += piece; });
    return out;
}

} // namespace

bool Text::isValidUTF8(std::string_view bytes) {
    bool valid = true;
    forEachPiece(
        bytes, [](std::string_view) {}, [&](std::string_view) { valid = false; });
    return valid;
}

std::string Text::repairedUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    forEachPiece(
        bytes, [&](std::string_view run) { out += run; }, [&](std::string_view) { out += replacement; });
    return out;
}

std::size_t Text::graphemeCount(std::string_view utf8) {
    return graphemeBoundary(decoded(utf8).text, static_cast<std::size_t>(-1)).second;
}

std::string Text::graphemePrefix(std::string_view utf8, std::size_t count) {
    const Decoded text = decoded(utf8);
    const int32_t end = graphemeBoundary(text.text, count).first;
    return std::string(utf8.substr(0, text.byteOffsets[static_cast<std::size_t>(end)]));
}

std::string Text::lowercased(std::string_view utf8) {
    return caseMapped(utf8, [](icu::UnicodeString& text) -> icu::UnicodeString& {
        return text.toLower(icu::Locale::getRoot());
    });
}

std::string Text::uppercased(std::string_view utf8) {
    return caseMapped(utf8, [](icu::UnicodeString& text) -> icu::UnicodeString& {
        return text.toUpper(icu::Locale::getRoot());
    });
}

std::string_view Text::trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

std::string_view Text::trimmedOfBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Text::replacedAll(std::string text, std::string_view what, std::string_view with) {
    if (what.empty()) return text;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

std::string Text::shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    forEachCharacter(
        text,
        [&](UChar32 c, std::string_view character) {
            if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c == '\t') {
                out += "\\t";
            } else if (c < 0x20 || c == 0x7F) {
                out += fmt::format("\\x{:02X}", c);
            } else if ((c >= 0x80 && c <= 0x9F) || (c >= 0x2028 && c <= 0x202E) ||
                       (c >= 0x2066 && c <= 0x2069)) {
                // The C1 controls; the line and paragraph separators; the embeddings, overrides
                // and isolates that would turn the text after them around on screen ("FAIL"
                // drawn as "LIAF" or worse).
                out += fmt::format("\\u{:04X}", c);
            } else {
                out += character;
            }
        },
        // A byte of no well-formed sequence may be a control to a terminal that reads bytes
        // (0x9B starts a command there, as ESC [ does): each is written as the byte it is.
        [&](std::string_view piece) {
            for (const char byte : piece)
                out += fmt::format("\\x{:02X}", static_cast<unsigned char>(byte));
        });
    return out;
}

std::string Text::shownJSON(std::string_view json) {
    // A dumped JSON text carries no raw C0 control (its strings escape them), and `shown` writes
    // every other character it escapes as "\uXXXX", a JSON escape too, but for DEL. JSON is
    // UTF-8, so a byte of no well-formed sequence (which no JSON reader takes) is read as a
    // reader replacing errors reads it, as U+FFFD, rather than written "\xNN", no JSON escape.
    return shown(replacedAll(repairedUTF8(json), "\x7F", "\\u007F"));
}

std::string Text::shellQuoted(std::string_view text) {
    return "'" + replacedAll(std::string(text), "'", "'\\''") + "'";
}

} // namespace Support
