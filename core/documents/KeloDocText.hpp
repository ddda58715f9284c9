#pragma once

#include "core/documents/KeloTable.hpp"
#include "support/time/TimeText.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TessalyCore {

/// Text operations of the workspace document format: front matter between "---" lines,
/// Markdown headings and pipe tables, and "::data[format=…]" blocks closed by a line "::".
/// Writers emit LF only; readers also accept CR LF line ends. Readers never fail: what does
/// not fit the grammar is ignored, and bytes that are not UTF-8 (a file saved as Latin-1) read
/// as U+FFFD, so every text they return is UTF-8. Pure: any thread.
struct KeloDocText {
    using Extras = std::vector<std::pair<std::string, std::string>>;

    /// "---", title (double quotes become apostrophes, then quoted), type, version, created,
    /// updated, author, status, each extra in order, "---"; every line ends in LF. Days are
    /// dayString(date). Line breaks inside a value become spaces, so a value never opens a line
    /// of its own, and other control characters are shown escaped (Support::Text::shown). The
    /// type and the extras are written as given (an extra may be the caller's YAML: a list, a
    /// quoted text), except one that would hold "::": that one is written quoted.
    static std::string frontmatter(std::string_view title, std::string_view type, const Extras& extra,
                                   Support::TimePoint date);

    /// `text` on one line and shown (singleLine, Support::Text::shown) as a double-quoted YAML
    /// scalar that every YAML reader, and frontmatterOf, loads as that text: each backslash and
    /// double quote escaped, and each colon that follows a colon written "\x3A", so the front
    /// matter never holds "::".
    static std::string quoted(std::string_view text);

    /// Key → value of the front matter; empty when the text does not open with "---". A later
    /// key replaces an earlier one. A value in double quotes reads without them: the escapes
    /// quoted writes ("\\", "\"", "\x3A") read as YAML reads them, a backslash between two
    /// colons (how earlier versions wrote "::") is dropped, and every other backslash stays,
    /// as earlier versions wrote a name's backslashes as they were.
    static std::map<std::string, std::string> frontmatterOf(std::string_view text);

    /// Every pipe table of the text in document order, each with its nearest heading (a
    /// backslash between two colons dropped, as Markdown shows it); rows as KeloTable
    /// describes them.
    static std::vector<KeloTable> tablesOf(std::string_view text);

    /// Body of the document's "::data[format=<format>]" block, without the LF after the opening
    /// line and before the closing "::"; absent when there is no such closed block. The block is
    /// read only where the document puts it: the last opening line of that format that stands
    /// on a line of its own (blanks around it allowed), as every writer puts it after the text it
    /// takes from elsewhere; the opening text inside a paragraph, a cell or a name is not one.
    static std::optional<std::string> dataBlockOf(std::string_view text, std::string_view format);

    /// `text` with that block (the one dataBlockOf reads) replaced by one of `body`, or the block
    /// appended after a blank line (the text then ends in LF) when there is none.
    static std::string replacingDataBlock(std::string_view text, std::string_view format,
                                          std::string_view body);

    /// The local calendar day of `date` as "yyyy-MM-dd" (time zone from TZ).
    static std::string dayString(Support::TimePoint date);

    /// `text` with the days its front matter was written on ("created:", "updated:") left empty:
    /// two renderings of one document on different days are then the same text.
    static std::string withoutDay(std::string_view text);

    /// `text` without spaces, tabs and other Unicode space separators at both ends
    /// (line breaks are kept).
    static std::string_view trimmed(std::string_view text);

    /// `text` with every CR LF, CR and LF replaced by one space, so a value stays on its line.
    static std::string singleLine(std::string_view text);

    /// `text` with a backslash before each colon that follows a colon, so text from elsewhere
    /// (a DAW's name in a cell, a heading, a paragraph) never holds "::": it neither opens a
    /// block nor is taken for a block's opening text by a reader that looks for it anywhere in
    /// the document. Tables and headings read "\:" back as ":", and Markdown shows it so. Not
    /// for front matter or inline code, where a backslash shows as itself (see quoted and
    /// codeSpan).
    static std::string openingsEscaped(std::string_view text);

    /// `text` as Markdown inline code that shows it exactly: fenced with more backticks than it
    /// holds in a row, and split after a colon that a colon follows, that colon standing
    /// escaped between the two spans, so the document never holds "::".
    static std::string codeSpan(std::string_view text);
};

} // namespace TessalyCore
