#pragma once

#include "core/documents/DocumentError.hpp"
#include "core/documents/YAMLNode.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TessalyCore {

/// Reads the keys of one YAML mapping into record fields. A key written as null ("key:",
/// "~") counts as missing. Every error is a DocumentError whose text starts with `subject`
/// ("cannot read the recipe") and names the key, its place and its line. Pure.
class YAMLFields {
public:
    /// `place` names the mapping inside its document ("'roles' item 2"), empty for the top.
    /// Throws DocumentError(wrongType) when `node` is not a mapping.
    YAMLFields(const YAMLNode& node, std::string subject, std::string place = {});

    /// The YAML tree of a record document: its first YAML data block, or the whole text when
    /// it has none. Errors start with `subject` and count lines within the document.
    static YAMLNode readDocument(std::string_view text, std::string_view subject);

    std::string requiredText(std::string_view key) const;
    std::optional<std::string> optionalText(std::string_view key) const;
    std::optional<std::int64_t> optionalInteger(std::string_view key) const;
    std::optional<bool> optionalBoolean(std::string_view key) const;
    std::vector<std::string> requiredTexts(std::string_view key) const;
    std::optional<std::vector<std::string>> optionalTexts(std::string_view key) const;
    /// The items of a sequence, or nullptr when the key is missing.
    const std::vector<YAMLNode>* optionalSequence(std::string_view key) const;

    const std::string& subject() const { return subject_; }

private:
    const YAMLNode* present(std::string_view key) const;
    const YAMLNode& required(std::string_view key) const;
    [[noreturn]] void wrong(std::string_view label, const YAMLNode& value, std::string_view expected) const;

    const YAMLNode& node_;
    std::string subject_;
    std::string place_;
};

} // namespace TessalyCore
