/*
 * Reads and rewrites the style lines of a site header. The three methods locate it through
 * findHeader, so they agree on which text counts; the two readers go through headerLines, while
 * the setter keeps the offsets to copy the text around the header unchanged.
 */
#include "platform/memory/SiteStyleText.hpp"

#include "platform/memory/DirectiveLine.hpp"
#include "platform/memory/SiteDocText.hpp"
#include "support/text/Text.hpp"

#include <vector>

namespace KeloAPIKit {

namespace {

constexpr std::string_view styleKey = "style:";
constexpr std::string_view packKey = "style_pack:";

// A half-open range of offsets into the content; both are equal for "::site\n::", whose header is
// empty.
struct Header {
    std::size_t start = 0; // just after "::site"
    std::size_t end = 0;   // at the line feed that ends it
};

std::optional<Header> findHeader(std::string_view content) {
    const std::size_t site = content.find(SiteDocText::headerStart);
    if (site == std::string_view::npos) return std::nullopt;
    const std::size_t start = site + SiteDocText::headerStart.size();
    // Searching from `start` keeps the end from falling before it, so the length taken from the
    // two cannot wrap around.
    const std::size_t end = content.find(SiteDocText::headerEnd, start);
    if (end == std::string_view::npos) return std::nullopt;
    return Header{start, end};
}

// The header cut at line feeds; an empty header is one empty line.
std::vector<std::string_view> lines(std::string_view header) {
    // The first piece is what follows "::site" on its own line, often nothing: "\nname: A" gives
    // "" and "name: A". Keeping that empty piece lets setSiteStyle restore the line feed after
    // "::site".
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    while (true) {
        const std::size_t feed = header.find('\n', from);
        pieces.push_back(header.substr(from, feed - from));
        if (feed == std::string_view::npos) return pieces;
        from = feed + 1;
    }
}

// The pieces are views into `content` and must not outlive its text.
std::optional<std::vector<std::string_view>> headerLines(std::string_view content) {
    const auto header = findHeader(content);
    if (!header) return std::nullopt;
    return lines(content.substr(header->start, header->end - header->start));
}

} // namespace

std::optional<std::string> SiteStyleText::siteStyle(std::string_view content) {
    const auto header = headerLines(content);
    if (!header) return std::nullopt;
    std::optional<std::string> pack;
    for (std::string_view line : *header) {
        // A document saved with CRLF line ends names the same style: the CR is no part of the key.
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string_view text = Support::Text::trimmedOfBlanks(line);
        if (text.starts_with(styleKey)) {
            const std::string_view key = Support::Text::trimmedOfBlanks(text.substr(styleKey.size()));
            // An empty "style:" line means no style: the pack does not stand in for it.
            if (key.empty()) return std::nullopt;
            return std::string(key);
        }
        // The pack is only remembered, because a "style:" line further down still wins:
        // "style_pack: a" followed by "style: b" gives "b". The two keys cannot be confused, as
        // "style_pack:" does not start with "style:".
        if (text.starts_with(packKey) && !pack) {
            const std::string_view key = Support::Text::trimmedOfBlanks(text.substr(packKey.size()));
            if (!key.empty()) pack = std::string(key);
        }
    }
    return pack;
}

bool SiteStyleText::isSiteStyleLocked(std::string_view content) {
    const auto header = headerLines(content);
    if (!header) return false;
    // Read as the accent lock is: a document saved with CRLF line ends locks its style too.
    for (std::string_view line : *header) {
        if (DirectiveLine::trimmed(line) == "style-locked: true") return true;
    }
    return false;
}

std::optional<std::string> SiteStyleText::setSiteStyle(std::string_view content, std::string_view key) {
    const auto header = findHeader(content);
    if (!header) return std::nullopt;
    std::vector<std::string> edited;
    for (std::string_view line : lines(content.substr(header->start, header->end - header->start)))
        edited.emplace_back(line);
    const std::string styleLine = std::string(styleKey) + " " + std::string(key);

    // Gives an index rather than the line, since one caller replaces that line and the other
    // inserts behind it.
    const auto firstStarting = [&](std::string_view prefix) {
        for (std::size_t index = 0; index < edited.size(); ++index) {
            if (Support::Text::trimmedOfBlanks(edited[index]).starts_with(prefix))
                return std::optional<std::size_t>(index);
        }
        return std::optional<std::size_t>();
    };
    if (const auto style = firstStarting(styleKey)) {
        edited[*style] = styleLine;
    } else if (const auto accent = firstStarting(SiteDocText::accentKey)) {
        // With the accent at index 2 the style lands at 3; an accent on the last line makes this
        // the end position, where inserting is valid too.
        edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(*accent) + 1, styleLine);
    } else {
        // An empty header holds one empty line, so "::site\n::" becomes "::site\nstyle: x\n::" for
        // the key "x".
        edited.push_back(styleLine);
    }

    std::string result(content.substr(0, header->start));
    // Undoes the split: line feeds go between the lines only, as the one after the last line comes
    // with the end marker in the tail.
    for (std::size_t index = 0; index < edited.size(); ++index) {
        if (index > 0) result += '\n';
        result += edited[index];
    }
    result.append(content.substr(header->end));
    return result;
}

} // namespace KeloAPIKit
