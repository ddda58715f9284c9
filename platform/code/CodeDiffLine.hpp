#pragma once

#include "support/coding/RecordHash.hpp"
#include "support/coding/ValueCoding.hpp"

#include <nlohmann/json.hpp>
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

/// A line hashes its kind and then its text.
template <> struct std::hash<KeloAPIKit::CodeDiffLine> {
    std::size_t operator()(const KeloAPIKit::CodeDiffLine& line) const noexcept;
};

/// A line is {"kind", "content"}. Reading it, "add" and "del" are their kinds and any other
/// text (or none) is ctx; a kind that is not a string fails.
template <> struct Support::ValueCoding<KeloAPIKit::CodeDiffLine> {
    static nlohmann::ordered_json write(const KeloAPIKit::CodeDiffLine& line);
    static KeloAPIKit::CodeDiffLine read(const nlohmann::json& json, const CodingPath& path);
};

/// A kind on its own is its raw text; any other text fails.
template <> struct Support::ValueCoding<KeloAPIKit::CodeDiffLine::Kind> {
    static nlohmann::json write(KeloAPIKit::CodeDiffLine::Kind kind);
    static KeloAPIKit::CodeDiffLine::Kind read(const nlohmann::json& json, const CodingPath& path);
};

namespace KeloAPIKit {

} // namespace KeloAPIKit
