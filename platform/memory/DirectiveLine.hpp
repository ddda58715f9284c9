#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// How the in-memory back end reads one line of a structured document: "::" lines open blocks
/// (a name and an attribute list in brackets, "::hero[id=hero align=left]") and a lone "::"
/// closes one. Pure: any thread; never throws on any bytes.
struct DirectiveLine {
    /// The name after "::": letters and numbers of any script, "-" and "_"; may be empty.
    std::string_view name;
    /// The text between the line's first "[" and its last "]", when the "[" comes first.
    std::optional<std::string_view> attributeList;

    /// The directive of a line already trimmed for recognition; nullopt for a text line and
    /// for a closing line.
    static std::optional<DirectiveLine> read(std::string_view trimmed);

    /// `line` as it is recognised: without spaces and tabs (any Unicode space separator) at
    /// either end, and without a carriage return at its end, so text written with CRLF line
    /// ends reads like text written with LF. Edits never write this form back.
    static std::string_view trimmed(std::string_view line);
    /// True for the line "::" once trimmed.
    static bool isClosing(std::string_view trimmed) { return trimmed == "::"; }
    /// True for the eight names that never open a block: "cta", "divider", "metric", "image",
    /// "figure", "embed", "button", "countdown" (exactly, case counts).
    static bool isLeaf(std::string_view name);

    /// An attribute list cut into its pieces at spaces, runs of spaces counting as one; a run
    /// between double quotes is part of its piece, so title="Big day" stays one piece. An
    /// unclosed quote runs to the end.
    static std::vector<std::string_view> pieces(std::string_view attributeList);
    /// The attributes of an attribute list: in each piece leading "=" are skipped and the rest
    /// is cut at its next "=" into key and value; the value loses its leading and trailing
    /// double quotes; a piece without a non-empty key and value is ignored; a later key wins.
    static std::map<std::string, std::string, std::less<>> attributes(std::string_view attributeList);
    /// The attributes of the directive on a trimmed line; empty for any other line.
    static std::map<std::string, std::string, std::less<>> attributesOfLine(std::string_view trimmed);

    /// `content` cut at every line feed; empty lines are kept (a final line feed leaves an
    /// empty last line, empty content is one empty line). The pieces point into `content`.
    static std::vector<std::string_view> splitLines(std::string_view content);
};

} // namespace KeloAPIKit
