/*
 * Writes one role rule as a YAML mapping and reads it back under the same keys.
 */
#include "core/recipes/RoleRule.hpp"

#include "core/documents/YAMLFields.hpp"

namespace TessalyCore {

YAMLNode RoleRule::yamlNode() const {
    YAMLNode node = YAMLNode::mapping();
    node.add("role", YAMLNode::text(role)).add("match", YAMLNode::texts(match));
    node.add("folder", YAMLNode::text(folder));
    if (track) node.add("track", YAMLNode::text(*track));
    return node;
}

RoleRule RoleRule::fromYAML(const YAMLNode& node, const std::string& subject, const std::string& place) {
    const YAMLFields fields(node, subject, place);
    // Values in braces are evaluated left to right, so "role" is checked before "match" and
    // "match" before "folder"; their order must follow the struct's fields.
    return {fields.requiredText("role"), fields.requiredTexts("match"), fields.requiredText("folder"),
            fields.optionalText("track")};
}

} // namespace TessalyCore
