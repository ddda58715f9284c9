/*
 * Turns the text of a record document into typed values and throws at the first value of the wrong
 * shape. readDocument yields the tree, which the caller keeps while objects built on its mappings
 * look up keys in it. Lookups go through present, and the required readers go through required,
 * which throws where present finds nothing. An optional reader returns empty only for a missing
 * key: a key holding a value of the wrong kind still ends in wrong.
 */
#include "core/documents/YAMLFields.hpp"

#include "core/documents/KeloDocText.hpp"

#include <algorithm>
#include <charconv>
#include <fmt/core.h>

namespace TessalyCore {
namespace {

// Three spellings of each word count, so "tRUE", "y" and "1" are neither true nor false and
// optionalBoolean refuses them.
bool isTrue(std::string_view text) {
    return text == "true" || text == "True" || text == "TRUE" || text == "yes" || text == "Yes" ||
           text == "YES" || text == "on" || text == "On" || text == "ON";
}

bool isFalse(std::string_view text) {
    return text == "false" || text == "False" || text == "FALSE" || text == "no" || text == "No" ||
           text == "NO" || text == "off" || text == "Off" || text == "OFF";
}

// Takes the whole text in base ten or nothing: "+5" gives 5, while "12kg", "0x10" (read up to the
// x) and 9223372036854775808, one above the 64-bit limit, give nothing. A quoted "12" is a string
// and gives nothing either.
std::optional<std::int64_t> wholeNumber(const YAMLNode& node) {
    if (node.kind != YAMLNode::Kind::scalar || !node.plain) return std::nullopt;
    std::string_view text = node.value;
    if (text.starts_with('+')) {
        text.remove_prefix(1); // from_chars takes a minus sign only
        // Without this test "+-5" would lose its plus and read as -5.
        if (text.starts_with('-')) return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string quoted(std::string_view key) {
    return fmt::format("'{}'", key);
}

} // namespace

YAMLNode YAMLFields::readDocument(std::string_view text, std::string_view subject) {
    const auto block = KeloDocText::dataBlockOf(text, "yaml");
    std::size_t firstLine = 1;
    if (block) {
        // The body starts on the line after the opening "::data[format=yaml]".
        const auto opening = text.find("::data[format=yaml]");
        firstLine = static_cast<std::size_t>(std::count(text.begin(), text.begin() + opening, '\n')) + 2;
    }
    try {
        return YAMLNode::parse(block ? std::string_view(*block) : text, firstLine);
    } catch (const DocumentError& error) {
        throw DocumentError(error.kind(), fmt::format("{}: {}", subject, error.description()));
    }
}

// The node is kept by reference, so the tree must outlive this object.
YAMLFields::YAMLFields(const YAMLNode& node, std::string subject, std::string place)
    : node_(node), subject_(std::move(subject)), place_(std::move(place)) {
    if (node.kind != YAMLNode::Kind::mapping) {
        const std::string what = place_.empty() ? "the YAML" : place_;
        throw DocumentError(DocumentError::Kind::wrongType,
                            node.line > 0
                                ? fmt::format("{}: {} is not a mapping (line {})", subject_, what, node.line)
                                : fmt::format("{}: {} is not a mapping", subject_, what));
    }
}

// Where a key stands twice, find gives the last one: "a: 1" followed by "a: ~" counts as missing.
const YAMLNode* YAMLFields::present(std::string_view key) const {
    const YAMLNode* value = node_.find(key);
    return value && !value->isNull() ? value : nullptr;
}

const YAMLNode& YAMLFields::required(std::string_view key) const {
    if (const YAMLNode* value = present(key)) return *value;
    const std::string where = place_.empty() ? std::string() : place_ + " ";
    // A missing key has no line of its own, so the message names the line where its mapping
    // starts.
    throw DocumentError(DocumentError::Kind::missingKey,
                        fmt::format("{}: {}has no '{}' (line {})", subject_, where, key, node_.line));
}

void YAMLFields::wrong(std::string_view label, const YAMLNode& value, std::string_view expected) const {
    const std::string where = place_.empty() ? std::string() : place_ + ": ";
    throw DocumentError(DocumentError::Kind::wrongType, fmt::format("{}: {}{} is not {} (line {})", subject_,
                                                                    where, label, expected, value.line));
}

std::string YAMLFields::requiredText(std::string_view key) const {
    const YAMLNode& value = required(key);
    if (value.kind != YAMLNode::Kind::scalar) wrong(quoted(key), value, "a text");
    // The plain flag is not looked at, so an unquoted 808 is returned as "808".
    return value.value;
}

std::optional<std::string> YAMLFields::optionalText(std::string_view key) const {
    if (!present(key)) return std::nullopt;
    return requiredText(key);
}

std::optional<std::int64_t> YAMLFields::optionalInteger(std::string_view key) const {
    const YAMLNode* value = present(key);
    if (!value) return std::nullopt;
    const auto number = wholeNumber(*value);
    if (!number) wrong(quoted(key), *value, "a whole number");
    return number;
}

std::optional<bool> YAMLFields::optionalBoolean(std::string_view key) const {
    const YAMLNode* value = present(key);
    if (!value) return std::nullopt;
    if (value->kind == YAMLNode::Kind::scalar && value->plain) {
        if (isTrue(value->value)) return true;
        if (isFalse(value->value)) return false;
    }
    wrong(quoted(key), *value, "true or false");
}

std::vector<std::string> YAMLFields::requiredTexts(std::string_view key) const {
    const YAMLNode& value = required(key);
    if (value.kind != YAMLNode::Kind::sequence) wrong(quoted(key), value, "a list");
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < value.items.size(); ++i) {
        const YAMLNode& item = value.items[i];
        // An item left empty is a null scalar and would otherwise pass as an empty text.
        if (item.kind != YAMLNode::Kind::scalar || item.isNull())
            wrong(fmt::format("'{}' item {}", key, i + 1), item, "a text");
        texts.push_back(item.value);
    }
    return texts;
}

// An empty list gives an empty vector, which differs from the nullopt of a missing key.
std::optional<std::vector<std::string>> YAMLFields::optionalTexts(std::string_view key) const {
    if (!present(key)) return std::nullopt;
    return requiredTexts(key);
}

// The pointer leads into the tree behind node_ and is valid only as long as that tree is kept
// unchanged.
const std::vector<YAMLNode>* YAMLFields::optionalSequence(std::string_view key) const {
    const YAMLNode* value = present(key);
    if (!value) return nullptr;
    if (value->kind != YAMLNode::Kind::sequence) wrong(quoted(key), *value, "a list");
    return &value->items;
}

} // namespace TessalyCore
