#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// One line of a diff hunk: its role and its text without the line end or a prefix character.
/// A plain value; any thread.
struct CodeDiffLine {
    enum class Kind { add, del, ctx };

    Kind kind = Kind::ctx;
    std::string content;

    /// "add", "del" or "ctx".
    static std::string_view rawText(Kind kind);
    /// The kind of exactly "add", "del" or "ctx"; nullopt for any other text (letter case counts).
    static std::optional<Kind> kindFromRawText(std::string_view text);

    bool operator==(const CodeDiffLine&) const = default;
};

} // namespace KeloAPIKit
