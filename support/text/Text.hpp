#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Support {

/// UTF-8 and grapheme helpers on ICU. Every helper accepts any bytes and never throws on them:
/// an ill-formed sequence (one maximal subpart, as a UTF-8 decoder replacing errors sees it)
/// counts as one character, and a helper that cuts text returns a piece of the bytes it was
/// given, so its length is an offset into the input. Pure: any thread.
struct Text {
    /// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates).
    static bool isValidUTF8(std::string_view bytes);

    /// `bytes` as well-formed UTF-8: each maximal subpart of an ill-formed sequence becomes
    /// one U+FFFD, everything else is kept byte for byte. Text from outside (documents, file
    /// names, the DAW's replies) passes through here once where it enters.
    static std::string repairedUTF8(std::string_view bytes);

    /// Number of extended grapheme clusters, as a reader counts characters.
    static std::size_t graphemeCount(std::string_view utf8);

    /// The first `count` extended grapheme clusters of `utf8` (the whole text when shorter),
    /// always a prefix of `utf8`'s bytes.
    static std::string graphemePrefix(std::string_view utf8, std::size_t count);

    /// Lower-case and upper-case forms under the root locale (no Turkish dotless i surprises).
    /// Bytes that are not UTF-8 are kept as they are.
    static std::string lowercased(std::string_view utf8);
    static std::string uppercased(std::string_view utf8);

    /// `text` with white space and line breaks removed from both ends.
    static std::string_view trimmed(std::string_view text);
    /// `text` without spaces and tabs at either end; line breaks stay.
    static std::string_view trimmedOfBlanks(std::string_view text);

    /// `text` with every occurrence of `what` replaced by `with`, left to right; a replacement
    /// is never searched again, so `with` may contain `what`. An empty `what` changes nothing.
    static std::string replacedAll(std::string text, std::string_view what, std::string_view with);

    /// `text` as a name is shown, in a document or on screen: each control character (U+0000 to
    /// U+001F, DEL, U+0080 to U+009F), each Unicode line or paragraph separator and each
    /// direction embedding, override and isolate (U+202A to U+202E, U+2066 to U+2069) is written
    /// as an escape ("\n", "\r", "\t", else "\x1B" below U+0080 and "\u0085" above), and so is
    /// each byte that is no part of a well-formed UTF-8 sequence ("\x9B", "\xC0\xAF"), so a name
    /// from outside never breaks a line, rings, recolours or retitles a terminal (one that reads
    /// bytes included), or turns the words after it around. Everything else is kept as it is;
    /// the result is well-formed UTF-8 and shown the same again, so text shown twice reads as
    /// shown once. Every tool prints text from outside through here.
    static std::string shown(std::string_view text);

    /// A JSON text as a terminal is given it: valid JSON that means the same, with each character
    /// `shown` escapes written as a JSON escape ("\u001B", "\u202E") and each byte of no
    /// well-formed UTF-8 sequence read as U+FFFD, as `repairedUTF8` reads it. For one dumped line.
    static std::string shownJSON(std::string_view json);

    /// `text` as one word of a POSIX shell command: in single quotes, each single quote of its
    /// own written '\'', so no character of it ends the quoting, expands or runs anything.
    static std::string shellQuoted(std::string_view text);
};

} // namespace Support
