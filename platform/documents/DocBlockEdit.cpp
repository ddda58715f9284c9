/*
 * Builds edits of document blocks, reports what an edit lacks and turns it into a request body.
 * The factories fill just the fields their operation uses and check nothing; completeness is a
 * separate question, answered by missingField, which body does not ask. The operation names are
 * shared by the body and the lookup from text, so both directions agree.
 */
#include "platform/documents/DocBlockEdit.hpp"

#include "support/coding/RecordCoder.hpp"
#include "support/text/UnicodeSpace.hpp"

namespace KeloAPIKit {
namespace {

// Absent, empty and all-white-space fields count alike as blank.
bool isBlank(const std::optional<std::string>& field) {
    return !field || Support::UnicodeSpace::trimmed(*field).empty();
}

DocBlockEdit edit(DocBlockOp op, std::optional<std::string> route) {
    DocBlockEdit result;
    result.op = op;
    result.route = std::move(route);
    return result;
}

} // namespace

std::string_view rawValue(DocBlockOp op) {
    switch (op) {
    case DocBlockOp::setText:
        return "set_text";
    case DocBlockOp::setAttr:
        return "set_attr";
    case DocBlockOp::replace:
        return "replace";
    case DocBlockOp::insertAfter:
        return "insert_after";
    case DocBlockOp::remove:
        return "remove";
    case DocBlockOp::move:
        return "move";
    }
    // Reached only by a value outside the enumerators, for example one made by a cast; a new
    // operation needs its own case above.
    return "set_text";
}

// Compares exactly, so "Replace" gives nullopt. The pointer is never read; its type alone can tell
// this overload from those for other enums. An operation missing from allDocBlockOps would not be
// found here.
std::optional<DocBlockOp> fromRawValue(std::string_view text, DocBlockOp*) {
    for (DocBlockOp op : allDocBlockOps)
        if (rawValue(op) == text) return op;
    return std::nullopt;
}

DocBlockEdit DocBlockEdit::setText(std::string text, std::optional<std::string> route) {
    DocBlockEdit result = edit(DocBlockOp::setText, std::move(route));
    result.text = std::move(text);
    return result;
}

DocBlockEdit DocBlockEdit::setAttr(std::string key, std::string value, std::optional<std::string> route) {
    DocBlockEdit result = edit(DocBlockOp::setAttr, std::move(route));
    result.key = std::move(key);
    result.value = std::move(value);
    return result;
}

// A blank source is accepted here and shows up later, when missingField answers "source".
DocBlockEdit DocBlockEdit::replace(std::string source, std::optional<std::string> route) {
    DocBlockEdit result = edit(DocBlockOp::replace, std::move(route));
    result.source = std::move(source);
    return result;
}

DocBlockEdit DocBlockEdit::insertAfter(std::string source, std::optional<std::string> route) {
    DocBlockEdit result = edit(DocBlockOp::insertAfter, std::move(route));
    result.source = std::move(source);
    return result;
}

DocBlockEdit DocBlockEdit::remove(std::optional<std::string> route) {
    return edit(DocBlockOp::remove, std::move(route));
}

DocBlockEdit DocBlockEdit::move(std::string before, std::optional<std::string> route) {
    DocBlockEdit result = edit(DocBlockOp::move, std::move(route));
    result.before = std::move(before);
    return result;
}

// Checks only the fields of the current operation and ignores extra ones. The order decides the
// answer: a setAttr lacking both parts reports "key" first.
std::optional<std::string_view> DocBlockEdit::missingField() const {
    switch (op) {
    case DocBlockOp::setText:
        // Presence is enough, so an empty text is a complete edit, while an absent one is not.
        if (!text) return "text";
        break;
    case DocBlockOp::setAttr:
        if (isBlank(key)) return "key";
        if (!value) return "value";
        break;
    case DocBlockOp::replace:
    case DocBlockOp::insertAfter:
        if (isBlank(source)) return "source";
        break;
    case DocBlockOp::remove:
        break;
    case DocBlockOp::move:
        if (isBlank(before)) return "before";
        break;
    }
    return std::nullopt;
}

// For block "b1", setText("", "home") gives id "b1", op "set_text", route "home" and an empty
// text. An incomplete edit still yields a body, without the missing member.
JSONValue DocBlockEdit::body(std::string_view blockId) const {
    JSONValue::Object members{{"id", JSONValue(blockId)}, {"op", JSONValue(rawValue(op))}};
    // Pointers to the fields avoid copying the texts into the table; a new field must be added
    // here as well as in fields() to reach the request.
    const std::pair<const char*, const std::optional<std::string>*> optional[] = {
        {"route", &route}, {"text", &text},     {"key", &key},
        {"value", &value}, {"source", &source}, {"before", &before}};
    // Tests whether the field is present, not whether its text is empty.
    for (const auto& [name, field] : optional)
        if (*field) members.emplace(name, JSONValue(**field));
    return members;
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::DocBlockEdit>;
