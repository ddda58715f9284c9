#include "core/documents/KeloDocText.hpp"

#include "support/text/Text.hpp"

#include <algorithm>
#include <cctype>
#include <fmt/core.h>

namespace TessalyCore {
namespace {

// Length of the blank (space, tab or Unicode space separator) that starts `text`, or 0.
std::size_t leadingBlank(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (byte(0) == ' ' || byte(0) == '\t') return 1;
    if (text.size() >= 2 && byte(0) == 0xC2 && byte(1) == 0xA0) return 2;
    if (text.size() < 3) return 0;
    if (byte(0) == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;
    if (byte(0) == 0xE2 && byte(1) == 0x80 && ((byte(2) >= 0x80 && byte(2) <= 0x8A) || byte(2) == 0xAF))
        return 3;
    if (byte(0) == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;
    if (byte(0) == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;
    return 0;
}

std::size_t trailingBlank(std::string_view text) {
    for (std::size_t length : {1, 2, 3})
        if (text.size() >= length && leadingBlank(text.substr(text.size() - length)) == length) return length;
    return 0;
}

// Lines split at LF; a CR that ends a line belongs to a CR LF break, not to the line.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

std::vector<std::string> splitCells(std::string_view line) {
    std::string_view inner = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string_view{};
    std::vector<std::string> cells;
    std::string cell;
    bool escaped = false;
    for (char c : inner) {
        if (escaped) {
            cell += c;
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '|') {
            cells.emplace_back(KeloDocText::trimmed(cell));
            cell.clear();
        } else {
            cell += c;
        }
    }
    cells.emplace_back(KeloDocText::trimmed(cell));
    return cells;
}

bool isSeparator(const std::vector<std::string>& cells) {
    for (const auto& cell : cells)
        for (char c : cell)
            if (c != '-' && c != ':') return false;
    return true;
}

std::string opening(std::string_view format) {
    return fmt::format("::data[format={}]", format);
}

// True when only blanks lie between the start of the line holding `at` and `at`.
bool startsLine(std::string_view text, std::size_t at) {
    const auto lineStart = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = at == 0 || lineStart == std::string_view::npos ? 0 : lineStart + 1;
    return from >= at || KeloDocText::trimmed(text.substr(from, at - from)).empty();
}

// True when only blanks (and the CR of a CR LF) lie between `at` and the end of its line.
bool endsLine(std::string_view text, std::size_t at) {
    std::string_view rest = text.substr(at, text.find('\n', at) - std::min(at, text.size()));
    if (rest.ends_with('\r')) rest.remove_suffix(1);
    return KeloDocText::trimmed(rest).empty();
}

// Where the document keeps its data block of this format: the opening line of the last one, a
// line of its own. Every writer of these documents puts that block after all the text it
// takes from elsewhere, so an opening text inside a name, a cell or a paragraph, even one
// written before names were escaped, is never read as the block. Returns the offset of the
// opening text and of the LF that starts its closing "::" line.
std::optional<std::pair<std::size_t, std::size_t>> blockAt(std::string_view text, std::string_view open) {
    for (std::size_t end = text.size(); end >= open.size();) {
        const auto start = text.rfind(open, end - open.size());
        if (start == std::string_view::npos) return std::nullopt;
        if (startsLine(text, start) && endsLine(text, start + open.size())) {
            const auto close = text.find("\n::", start + open.size());
            if (close == std::string_view::npos) return std::nullopt;
            return std::pair{start, close};
        }
        if (start == 0) return std::nullopt;
        end = start + open.size() - 1;
    }
    return std::nullopt;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// True for the backslash at `at` that stands between two colons: how earlier versions wrote
// "::" in front matter and headings, which never meant a backslash.
bool escapesOpening(std::string_view text, std::size_t at) {
    return at > 0 && at + 1 < text.size() && text[at] == '\\' && text[at - 1] == ':' && text[at + 1] == ':';
}

std::string openingsRestored(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!escapesOpening(text, i)) out += text[i];
    return out;
}

// A front-matter value as it was written. In double quotes, the escapes KeloDocText::quoted
// writes read as YAML reads them; any other backslash stays, as a name's own backslash did
// before values were escaped.
std::string valueRead(std::string_view value) {
    const bool inQuotes = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (!inQuotes) return openingsRestored(value);
    value = value.substr(1, value.size() - 2);
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string_view rest = value.substr(i);
        if (escapesOpening(value, i)) continue;
        if (rest.starts_with("\\\\") || rest.starts_with("\\\"")) {
            out += rest[1];
            ++i;
        } else if (startsWithIgnoringCase(rest, "\\x3A")) {
            out += ':';
            i += 3;
        } else if (startsWithIgnoringCase(rest, "\\uFFFE") || startsWithIgnoringCase(rest, "\\uFFFF")) {
            out += std::tolower(static_cast<unsigned char>(rest[5])) == 'e' ? "\xEF\xBF\xBE" : "\xEF\xBF\xBF";
            i += 5;
        } else {
            out += value[i];
        }
    }
    return out;
}

} // namespace

std::string_view KeloDocText::trimmed(std::string_view text) {
    while (std::size_t n = leadingBlank(text))
        text.remove_prefix(n);
    while (std::size_t n = trailingBlank(text))
        text.remove_suffix(n);
    return text;
}

std::string KeloDocText::singleLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += ' ';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (text[i] == '\n') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string KeloDocText::openingsEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ':' && i > 0 && text[i - 1] == ':') out += '\\';
        out += text[i];
    }
    return out;
}

std::string KeloDocText::codeSpan(std::string_view text) {
    std::string out;
    const auto span = [&out](std::string_view piece) {
        if (piece.empty()) return;
        std::size_t longest = 0;
        for (std::size_t run = 0; char c : piece) {
            run = c == '`' ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        const std::string fence(longest + 1, '`');
        // Markdown takes one space off each end of a span that has one at both, and needs one
        // between a fence and a backtick of the text.
        const bool padded = piece.front() == '`' || piece.back() == '`' ||
                            (piece.front() == ' ' && piece.back() == ' ' &&
                             piece.find_first_not_of(' ') != std::string_view::npos);
        const std::string_view pad = padded ? " " : "";
        out += fmt::format("{}{}{}{}{}", fence, pad, piece, pad, fence);
    };
    std::size_t from = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] != ':' || text[i - 1] != ':') continue;
        span(text.substr(from, i - from));
        out += "\\:";
        from = i + 1;
    }
    span(text.substr(from));
    return out;
}

std::string KeloDocText::quoted(std::string_view text) {
    const std::string shown = Support::Text::shown(singleLine(text));
    std::string out = "\"";
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const char c = shown[i];
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == ':' && i > 0 && shown[i - 1] == ':') {
            out += "\\x3A";
        } else if (const auto rest = std::string_view(shown).substr(i);
                   rest.starts_with("\xEF\xBF\xBE") || rest.starts_with("\xEF\xBF\xBF")) {
            // U+FFFE and U+FFFF are no characters a YAML reader accepts unescaped.
            out += rest[2] == '\xBE' ? "\\uFFFE" : "\\uFFFF";
            i += 2;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string KeloDocText::dayString(Support::TimePoint date) {
    return Support::localDay(date);
}

std::string KeloDocText::withoutDay(std::string_view text) {
    std::string out(text);
    if (!out.starts_with("---\n")) return out;
    const auto end = out.find("\n---\n", 3);
    if (end == std::string::npos) return out;
    for (const std::string_view key : {"\ncreated: ", "\nupdated: "}) {
        const auto at = out.find(key);
        if (at == std::string::npos || at >= end) continue;
        const auto from = at + key.size(), to = out.find('\n', from);
        out.erase(from, to - from);
    }
    return out;
}

std::string KeloDocText::frontmatter(std::string_view title, std::string_view type, const Extras& extra,
                                     Support::TimePoint date) {
    std::string apostrophed(title);
    std::replace(apostrophed.begin(), apostrophed.end(), '"', '\'');
    // A plain YAML scalar has no escapes: a value that would hold "::" is quoted instead, so a
    // YAML reader still loads the text it was given.
    const auto value = [](std::string_view text) {
        std::string shown = Support::Text::shown(singleLine(text));
        return shown.find("::") == std::string::npos ? shown : quoted(text);
    };
    const std::string day = dayString(date);
    std::string out = "---\n";
    out += fmt::format("title: {}\n", quoted(apostrophed));
    out += fmt::format("type: {}\n", value(type));
    out += "version: 1\n";
    out += fmt::format("created: {}\nupdated: {}\n", day, day);
    out += "author: \"Tessaly\"\nstatus: active\n";
    for (const auto& [key, text] : extra)
        out += fmt::format("{}: {}\n", openingsEscaped(Support::Text::shown(singleLine(key))), value(text));
    out += "---\n";
    return out;
}

std::map<std::string, std::string> KeloDocText::frontmatterOf(std::string_view raw) {
    const std::string text = Support::Text::repairedUTF8(raw);
    std::map<std::string, std::string> values;
    const auto all = lines(text);
    if (trimmed(all.front()) != "---") return values;
    for (std::size_t i = 1; i < all.size(); ++i) {
        const std::string_view line = all[i];
        if (trimmed(line) == "---") break;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || line.front() == ' ') continue;
        const std::string_view value = trimmed(line.substr(colon + 1));
        values[std::string(trimmed(line.substr(0, colon)))] = valueRead(value);
    }
    return values;
}

std::vector<KeloTable> KeloDocText::tablesOf(std::string_view raw) {
    const std::string text = Support::Text::repairedUTF8(raw);
    std::vector<KeloTable> tables;
    std::optional<std::string> heading;
    std::vector<std::vector<std::string>> pending;
    const auto flush = [&] {
        if (pending.size() >= 2) {
            KeloTable table{heading, std::move(pending.front()), {}};
            for (std::size_t i = 1; i < pending.size(); ++i) {
                if (isSeparator(pending[i])) continue;
                // A row with fewer or more cells than headers stays as it is, for the caller to
                // judge: filled up or cut here, a row whose cells slid would read as edited.
                table.rows.push_back(std::move(pending[i]));
            }
            tables.push_back(std::move(table));
        }
        pending.clear();
    };
    for (std::string_view line : lines(text)) {
        line = trimmed(line);
        if (line.starts_with('#')) {
            flush();
            const auto title = line.find_first_not_of('#');
            heading = openingsRestored(
                trimmed(title == std::string_view::npos ? std::string_view{} : line.substr(title)));
        } else if (line.starts_with('|') && line.ends_with('|')) {
            pending.push_back(splitCells(line));
        } else {
            flush();
        }
    }
    flush();
    return tables;
}

std::optional<std::string> KeloDocText::dataBlockOf(std::string_view raw, std::string_view format) {
    const std::string text = Support::Text::repairedUTF8(raw);
    const std::string open = opening(format);
    const auto block = blockAt(text, open);
    if (!block) return std::nullopt;
    std::string_view body = std::string_view(text).substr(block->first + open.size(),
                                                          block->second - block->first - open.size());
    body = body.substr(std::min(body.find('\n'), body.size()));
    if (body.starts_with("\r\n"))
        body.remove_prefix(2);
    else if (body.starts_with('\n'))
        body.remove_prefix(1);
    // A block saved with CR LF line ends reads as if it had LF ones.
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        const bool endsLine = i + 1 == body.size() || body[i + 1] == '\n';
        if (body[i] == '\r' && endsLine) continue;
        out += body[i];
    }
    return out;
}

std::string KeloDocText::replacingDataBlock(std::string_view text, std::string_view format,
                                            std::string_view body) {
    const std::string open = opening(format);
    std::string block = open + "\n" + std::string(body);
    if (!body.ends_with('\n')) block += '\n';
    block += "::";
    if (const auto at = blockAt(text, open))
        return std::string(text.substr(0, at->first)) + block + std::string(text.substr(at->second + 3));
    std::string out(text);
    out += text.ends_with('\n') ? "\n" : "\n\n";
    out += block;
    out += '\n';
    return out;
}

} // namespace TessalyCore
