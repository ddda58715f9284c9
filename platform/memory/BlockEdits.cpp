/*
 * Turns one block edit into a new text by working on a list of line views rather than on the text
 * itself. The content is cut into lines, findBlock locates the block as a range of line numbers,
 * one branch of the switch swaps, inserts or erases views in that range, and joined copies the
 * result into a fresh string. Views of untouched lines point into the caller's content and views
 * of new lines into EditedLines, so both must live until joined has run. A refused edit throws
 * before anything is returned, and the content itself is never changed.
 */
#include "platform/memory/BlockEdits.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/memory/DirectiveLine.hpp"

#include <algorithm>
#include <deque>

namespace KeloAPIKit {

namespace {

using Lines = std::vector<std::string_view>;

// The line after which a container closes: its matching "::", else the last line.
std::size_t closingLine(const Lines& lines, std::size_t first) {
    std::size_t depth = 0;
    for (std::size_t at = first; at < lines.size(); ++at) {
        const std::string_view line = DirectiveLine::trimmed(lines[at]);
        if (DirectiveLine::isClosing(line)) {
            if (depth == 1) return at;
            if (depth > 0) --depth;
        } else if (const auto directive = DirectiveLine::read(line); directive && !DirectiveLine::isLeaf(directive->name)) {
            ++depth;
        }
    }
    return lines.size() - 1;
}

// Edits build their lines as owned text: the untouched ones still point into the content.
// A deque, so the texts already handed out stay where they are.
struct EditedLines {
    // Growing the deque at its end keeps references to its elements valid. A vector would move its
    // strings when it grows, and views of short strings held inside the string object would
    // dangle.
    std::deque<std::string> owned;
    Lines lines;

    std::string_view own(std::string text) {
        owned.push_back(std::move(text));
        return owned.back();
    }
};

std::string joined(const Lines& lines) {
    // The exact size is the line lengths plus one line feed between neighbours: "a", "", "b" need
    // 2 + 2 = 4 bytes. No line feed is added at the end, which makes this the inverse of
    // splitLines: a final line feed in the content survives as an empty last line.
    std::size_t size = lines.empty() ? 0 : lines.size() - 1;
    for (std::string_view line : lines) size += line.size();
    std::string text;
    text.reserve(size);
    for (std::size_t at = 0; at < lines.size(); ++at) {
        if (at > 0) text += '\n';
        text += lines[at];
    }
    return text;
}

std::string withText(std::string_view line, const std::string& text) {
    // A line made only of "#" has no other character, so the search gives npos and the minimum
    // turns that into the line's length. "## Old" with the text "New" has 2 hashes and becomes "##
    // New"; with "# New" the text's own level wins.
    const std::size_t hashes = std::min(line.find_first_not_of('#'), line.size());
    if (hashes == 0 || text.starts_with('#')) return text;
    return std::string(line.substr(0, hashes)) + " " + text;
}

std::string withAttribute(std::string_view line, const std::string& key, const std::string& value) {
    const std::string pair = key + "=" + (value.find(' ') == std::string::npos ? value : "\"" + value + "\"");
    const std::size_t open = line.find('[');
    const std::size_t close = line.rfind(']');
    // Without a "[" that comes before a "]" there is no list to edit, so a new one is appended to
    // the line.
    if (open == std::string_view::npos || close == std::string_view::npos || open > close) {
        return std::string(line) + "[" + pair + "]";
    }
    std::vector<std::string_view> pieces = DirectiveLine::pieces(line.substr(open + 1, close - open - 1));
    // The "=" belongs to the prefix so that the key "id" does not match a piece such as "idx=1".
    const std::string prefix = key + "=";
    const auto existing = std::ranges::find_if(pieces, [&](std::string_view piece) { return piece.starts_with(prefix); });
    if (existing != pieces.end()) {
        *existing = pair;
    } else {
        pieces.emplace_back(pair);
    }
    // Rebuilds the line around the list, with one space between pieces. With align=right,
    // "::hero[id=a  align=left]" becomes "::hero[id=a align=right]". The tail starts at the last
    // "]", so whatever follows the bracket, a carriage return included, is kept.
    std::string edited(line.substr(0, open + 1));
    for (std::size_t at = 0; at < pieces.size(); ++at) {
        if (at > 0) edited += ' ';
        edited += pieces[at];
    }
    edited += line.substr(close);
    return edited;
}

} // namespace

std::optional<BlockRange> findBlock(const Lines& lines, std::string_view id, std::optional<std::string_view> route) {
    std::size_t open = 0;
    std::optional<std::string> currentRoute;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        const std::string_view line = DirectiveLine::trimmed(lines[at]);
        if (DirectiveLine::isClosing(line)) {
            // A stray "::" with nothing open is ignored instead of wrapping the unsigned count
            // round to a huge number.
            if (open > 0) --open;
            if (open == 0) currentRoute.reset();
            continue;
        }
        const auto directive = DirectiveLine::read(line);
        if (!directive) continue;
        const auto attributes = directive->attributeList ? DirectiveLine::attributes(*directive->attributeList)
                                                         : std::map<std::string, std::string, std::less<>>{};
        // The route is taken before the id is compared, so a page that carries an id itself is
        // found under its own route.
        if (directive->name == "page") {
            if (const auto pageRoute = attributes.find("route"); pageRoute != attributes.end()) {
                currentRoute = pageRoute->second;
            }
        }
        const auto blockId = attributes.find("id");
        // An absent current route equals no given route, not even an empty one, so blocks outside
        // a page match only when the caller gives no route. With two pages that both hold
        // "id=hero", the route decides which one is meant.
        if (blockId != attributes.end() && blockId->second == id && (!route || currentRoute == *route)) {
            if (DirectiveLine::isLeaf(directive->name)) return BlockRange{at, at};
            return BlockRange{at, closingLine(lines, at)};
        }
        // Only containers count as open, since a leaf has no "::" of its own that would lower the
        // count again.
        if (!DirectiveLine::isLeaf(directive->name)) ++open;
    }
    return std::nullopt;
}

std::map<std::string, std::string, std::less<>> directiveAttributes(std::string_view trimmedLine) {
    return DirectiveLine::attributesOfLine(trimmedLine);
}

std::string applyBlockEdit(std::string_view content, std::string_view blockId, const DocBlockEdit& edit) {
    EditedLines edited;
    Lines& lines = edited.lines;
    lines = DirectiveLine::splitLines(content);
    const auto route = edit.route ? std::optional<std::string_view>(*edit.route) : std::nullopt;
    const auto block = findBlock(lines, blockId, route);
    if (!block) throw KeloError::rejected(404, "block_not_found");
    const auto first = static_cast<std::ptrdiff_t>(block->first);
    const auto afterLast = static_cast<std::ptrdiff_t>(block->last) + 1;
    const std::string empty;

    switch (edit.op) {
    case DocBlockOp::setText: {
        const std::string& text = edit.text ? *edit.text : empty;
        // The search starts below the directive line and skips blank lines and everything starting
        // "::", so text inside a nested block can be the first text line too. Finding none gives
        // the end of the range, not the end of the lines.
        const auto textLine = std::find_if(lines.begin() + first + 1, lines.begin() + afterLast, [](std::string_view line) {
            const std::string_view trimmed = DirectiveLine::trimmed(line);
            return !trimmed.empty() && !trimmed.starts_with("::");
        });
        if (textLine != lines.begin() + afterLast) {
            *textLine = edited.own(withText(*textLine, text));
        } else {
            lines.insert(lines.begin() + first + 1, edited.own(text));
        }
        break;
    }
    case DocBlockOp::setAttr:
        lines[block->first] = edited.own(withAttribute(lines[block->first], edit.key.value_or(""), edit.value.value_or("")));
        break;
    case DocBlockOp::replace: {
        // The source is owned before it is split because the new lines are views into it. An empty
        // source splits into one empty line, so replacing with it leaves a blank line where the
        // block was.
        const std::string_view source = edited.own(edit.source.value_or(""));
        const Lines replacement = DirectiveLine::splitLines(source);
        lines.erase(lines.begin() + first, lines.begin() + afterLast);
        lines.insert(lines.begin() + first, replacement.begin(), replacement.end());
        break;
    }
    case DocBlockOp::insertAfter: {
        const std::string_view source = edited.own(edit.source.value_or(""));
        const Lines inserted = DirectiveLine::splitLines(source);
        lines.insert(lines.begin() + afterLast, inserted.begin(), inserted.end());
        break;
    }
    case DocBlockOp::remove:
        lines.erase(lines.begin() + first, lines.begin() + afterLast);
        break;
    case DocBlockOp::move: {
        const std::string_view before = edit.before ? std::string_view(*edit.before) : std::string_view();
        // Checked while the block is still in place; once it is taken out, its own id could no
        // longer be found there and the answer would be a 404 instead.
        if (before == blockId) throw KeloError::rejected(400, "invalid_block_edit");
        // Copies the views, not the text, before the erase drops them from the list.
        const Lines moved(lines.begin() + first, lines.begin() + afterLast);
        lines.erase(lines.begin() + first, lines.begin() + afterLast);
        const auto target = findBlock(lines, before, route);
        if (!target) throw KeloError::rejected(404, "block_not_found");
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(target->first), moved.begin(), moved.end());
        break;
    }
    }
    return joined(lines);
}

std::size_t slideCount(std::string_view content) {
    std::size_t slides = 0;
    for (std::string_view line : DirectiveLine::splitLines(content)) {
        // A plain prefix test: the directive is not parsed, nesting is not followed and closing
        // lines play no part.
        if (DirectiveLine::trimmed(line).starts_with("::slide")) ++slides;
    }
    return std::max<std::size_t>(slides, 1);
}

} // namespace KeloAPIKit
