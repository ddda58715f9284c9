/*
 * Converts a microphone group to and from a YAML mapping with the same four keys in both
 * directions, all of them required on reading.
 */
#include "core/recipes/MultiMicGroup.hpp"

#include "core/documents/YAMLFields.hpp"

namespace TessalyCore {

YAMLNode MultiMicGroup::yamlNode() const {
    YAMLNode node = YAMLNode::mapping();
    node.add("name", YAMLNode::text(name))
        .add("folder", YAMLNode::text(folder))
        .add("vca", YAMLNode::text(vca));
    node.add("mics", YAMLNode::texts(mics));
    return node;
}

MultiMicGroup MultiMicGroup::fromYAML(const YAMLNode& node, const std::string& subject,
                                      const std::string& place) {
    const YAMLFields fields(node, subject, place);
    // The values are matched by position, not by key, so this order must stay in step with the
    // type's own.
    return {fields.requiredText("name"), fields.requiredText("folder"), fields.requiredText("vca"),
            fields.requiredTexts("mics")};
}

} // namespace TessalyCore
