#pragma once

#include "platform/documents/RawValueCoding.hpp"
#include "platform/foundation/JSONValue.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace KeloAPIKit {

/// What an edit does to one block of a structured document, in listing order.
enum class DocBlockOp { setText, setAttr, replace, insertAfter, remove, move };

inline constexpr std::array<DocBlockOp, 6> allDocBlockOps{DocBlockOp::setText, DocBlockOp::setAttr,
                                                          DocBlockOp::replace, DocBlockOp::insertAfter,
                                                          DocBlockOp::remove,  DocBlockOp::move};
/// "set_text", "set_attr", "replace", "insert_after", "remove", "move".
std::string_view rawValue(DocBlockOp op);
std::optional<DocBlockOp> fromRawValue(std::string_view text, DocBlockOp*);

/// One edit of one block; the block's id travels beside it (an argument of the edit call and
/// the "id" of the request body), never in the record. A plain value: any thread.
struct DocBlockEdit {
    DocBlockOp op = DocBlockOp::setText;
    std::optional<std::string> route{};  ///< the page the block is looked up in; absent: the whole document
    std::optional<std::string> text{};   ///< setText
    std::optional<std::string> key{};    ///< setAttr
    std::optional<std::string> value{};  ///< setAttr
    std::optional<std::string> source{}; ///< replace, insertAfter: one or more lines of block text
    std::optional<std::string> before{}; ///< move: the id of the block to stand before

    static DocBlockEdit setText(std::string text, std::optional<std::string> route = std::nullopt);
    static DocBlockEdit setAttr(std::string key, std::string value,
                                std::optional<std::string> route = std::nullopt);
    static DocBlockEdit replace(std::string source, std::optional<std::string> route = std::nullopt);
    static DocBlockEdit insertAfter(std::string source, std::optional<std::string> route = std::nullopt);
    static DocBlockEdit remove(std::optional<std::string> route = std::nullopt);
    static DocBlockEdit move(std::string before, std::optional<std::string> route = std::nullopt);

    /// The first field the operation needs but lacks ("text", "key", "value", "source",
    /// "before"); nullopt when the edit is complete. `text` and `value` need only be present;
    /// `key`, `source` and `before` must hold more than white space.
    std::optional<std::string_view> missingField() const;

    /// The request body: "id" = `blockId`, "op" = the raw value, and every present field under
    /// its own name as it stands (empty texts included); absent fields are left out.
    JSONValue body(std::string_view blockId) const;

    bool operator==(const DocBlockEdit&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"op", &DocBlockEdit::op},        Field{"route", &DocBlockEdit::route},
                          Field{"text", &DocBlockEdit::text},    Field{"key", &DocBlockEdit::key},
                          Field{"value", &DocBlockEdit::value},  Field{"source", &DocBlockEdit::source},
                          Field{"before", &DocBlockEdit::before}};
    }
};

} // namespace KeloAPIKit

// Coded once, in DocBlockEdit.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::DocBlockEdit>;
