/*
 * Reads the line syntax that block lookup and editing rest on. Content is cut by splitLines, each
 * line is trimmed for recognition, read splits a directive into its name and raw attribute list,
 * and pieces and attributes break that list down further. Up to the pieces the results are views
 * into the caller's text, which must outlive them; the attribute map owns its strings.
 */
#include "platform/memory/DirectiveLine.hpp"

#include "support/text/UnicodeSpace.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace KeloAPIKit {

namespace {

// Callers pair each "::" with an open container by way of this list. A name added or removed here
// changes where the blocks around it are taken to end.
constexpr std::array<std::string_view, 8> leafNames{"cta",   "divider", "metric", "image",
                                                    "figure", "embed",   "button", "countdown"};

bool isNameCharacter(UChar32 c) {
    // Bytes that are not UTF-8 decode to a negative value, which must be ruled out before the
    // category lookup.
    return c == '-' || c == '_' || (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0);
}

std::string_view withoutQuotes(std::string_view value) {
    const std::size_t first = value.find_first_not_of('"');
    // A value of nothing but quotes, such as "", comes out empty. Otherwise whole runs of quotes
    // go from both ends while quotes inside stay.
    if (first == std::string_view::npos) return {};
    return value.substr(first, value.find_last_not_of('"') - first + 1);
}

} // namespace

std::string_view DirectiveLine::trimmed(std::string_view line) {
    std::string_view text = Support::UnicodeSpace::trimmedHorizontal(line);
    // Spaces may stand before the carriage return, so each one removed is followed by another
    // trim: ":: \r" loses the "\r", then the space, and is recognised as "::".
    while (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
        text = Support::UnicodeSpace::trimmedHorizontal(text);
    }
    return text;
}

bool DirectiveLine::isLeaf(std::string_view name) { return std::ranges::find(leafNames, name) != leafNames.end(); }

std::optional<DirectiveLine> DirectiveLine::read(std::string_view trimmed) {
    if (!trimmed.starts_with("::") || isClosing(trimmed)) return std::nullopt;
    const std::string_view rest = trimmed.substr(2);
    std::int32_t end = 0;
    // U8_NEXT works with 32-bit offsets, so the scan is capped at what they can hold.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(rest.size(), INT32_MAX));
    while (end < length) {
        std::int32_t next = end;
        UChar32 c = 0;
        U8_NEXT(rest.data(), next, length, c);
        if (!isNameCharacter(c)) break;
        // Moves on only past an accepted character, so the name is never cut inside a multi-byte
        // one. In "hero[id=a]" the scan stops at the "[" with `end` at 4.
        end = next;
    }
    DirectiveLine directive;
    directive.name = rest.substr(0, static_cast<std::size_t>(end));
    const std::size_t open = trimmed.find('[');
    const std::size_t close = trimmed.rfind(']');
    // Taking the first "[" and the last "]" lets values hold brackets: "::cta[label=[Go]]" gives
    // "label=[Go]". "::hero[]" has a list that is present but empty.
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
        directive.attributeList = trimmed.substr(open + 1, close - open - 1);
    }
    return directive;
}

std::vector<std::string_view> DirectiveLine::pieces(std::string_view attributeList) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    bool quoted = false;
    // Runs one step past the last byte so that the end closes the final piece as a space would. In
    // a=1  title="Big day" the second space finds nothing between `start` and itself and adds no
    // piece, and the space inside the quotes does not cut.
    for (std::size_t at = 0; at <= attributeList.size(); ++at) {
        const bool atEnd = at == attributeList.size();
        if (!atEnd && attributeList[at] == '"') quoted = !quoted;
        if (atEnd || (attributeList[at] == ' ' && !quoted)) {
            if (at > start) result.push_back(attributeList.substr(start, at - start));
            start = at + 1;
        }
    }
    return result;
}

std::map<std::string, std::string, std::less<>> DirectiveLine::attributes(std::string_view attributeList) {
    std::map<std::string, std::string, std::less<>> result;
    for (std::string_view piece : pieces(attributeList)) {
        // The minimum covers a piece made only of "=", which is removed whole and then skipped for
        // want of a key.
        piece.remove_prefix(std::min(piece.find_first_not_of('='), piece.size()));
        const std::size_t equals = piece.find('=');
        // "a=" is skipped, but a="" passes this test and is stored with an empty value. "a=b=c"
        // gives the key "a" and the value "b=c".
        if (equals == std::string_view::npos || equals == 0 || equals + 1 == piece.size()) continue;
        result.insert_or_assign(std::string(piece.substr(0, equals)),
                                std::string(withoutQuotes(piece.substr(equals + 1))));
    }
    return result;
}

std::map<std::string, std::string, std::less<>> DirectiveLine::attributesOfLine(std::string_view trimmed) {
    const auto directive = read(trimmed);
    if (!directive || !directive->attributeList) return {};
    return attributes(*directive->attributeList);
}

std::vector<std::string_view> DirectiveLine::splitLines(std::string_view content) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t feed = content.find('\n', start);
        if (feed == std::string_view::npos) {
            // The rest after the last line feed is pushed even when empty, so "a\n" gives "a" and
            // "", and the result holds at least one line.
            lines.push_back(content.substr(start));
            return lines;
        }
        lines.push_back(content.substr(start, feed - start));
        start = feed + 1;
    }
}

} // namespace KeloAPIKit
