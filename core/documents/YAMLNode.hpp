#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TessalyCore {

/// A YAML tree as the record mappers read and write it, coded through libyaml. Mappings
/// keep their key order. Pure: any thread.
struct YAMLNode {
    enum class Kind { scalar, sequence, mapping };

    Kind kind = Kind::scalar;
    /// Scalar text.
    std::string value;
    /// True for a scalar whose type comes from its text (written or read without quotes, so
    /// "808" is a number and "~" is null); false for a scalar that is a string whatever it
    /// reads like.
    bool plain = true;
    std::vector<YAMLNode> items;
    std::vector<std::pair<std::string, YAMLNode>> entries;
    /// 1-based line where the node starts in the text it was read from; 0 for built nodes.
    std::size_t line = 0;

    static YAMLNode text(std::string value);
    static YAMLNode integer(std::int64_t value);
    static YAMLNode boolean(bool value);
    static YAMLNode sequence(std::vector<YAMLNode> items = {});
    static YAMLNode mapping();
    /// A sequence of texts.
    static YAMLNode texts(const std::vector<std::string>& values);
    /// Appends a key to a mapping and returns the mapping.
    YAMLNode& add(std::string key, YAMLNode value);

    /// The value of the last entry named `key` of a mapping; nullptr when there is none.
    const YAMLNode* find(std::string_view key) const;
    /// A plain scalar that YAML reads as null ("", "~", "null").
    bool isNull() const;

    /// Block-style YAML ending in LF, without document markers. Texts that would read back as
    /// another type ("808", "true", "null", "- x") are quoted; line breaks and other control
    /// characters are escaped. Throws DocumentError(unwritable) for text that is not UTF-8.
    std::string emit() const;

    /// The first and only document of `text`; a null scalar when the text holds none. Bytes
    /// that are not UTF-8 read as U+FFFD.
    /// Throws DocumentError(malformed) naming the line and the problem, also for aliases,
    /// several documents, non-text mapping keys and nesting deeper than 64 levels. Lines are
    /// counted from `firstLine`, the line of the text within its document.
    static YAMLNode parse(std::string_view text, std::size_t firstLine = 1);
};

} // namespace TessalyCore
