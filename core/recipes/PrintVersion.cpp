/*
 * Maps one print version to and from YAML and settles which busses it prints. `source` and
 * `sources` overlap: reading fills an empty `source` from the list, while allSources() prefers the
 * list whenever it holds something.
 */
#include "core/recipes/PrintVersion.hpp"

#include "core/documents/YAMLFields.hpp"

namespace TessalyCore {
std::vector<std::string> PrintVersion::allSources() const {
    // A list that is present but empty falls through to `source`, so the result has at least one
    // element, which is an empty text when no bus was set.
    if (sources && !sources->empty()) return *sources;
    return {source};
}

YAMLNode PrintVersion::yamlNode() const {
    YAMLNode node = YAMLNode::mapping();
    node.add("name", YAMLNode::text(name)).add("source", YAMLNode::text(source));
    if (sources) node.add("sources", YAMLNode::texts(*sources));
    node.add("mutes", YAMLNode::texts(mutes)).add("spec", YAMLNode::text(spec));
    node.add("enabled", YAMLNode::boolean(enabled)).add("limiter_off", YAMLNode::boolean(limiterOff));
    node.add("notes", YAMLNode::text(notes));
    return node;
}

PrintVersion PrintVersion::fromYAML(const YAMLNode& node, const std::string& subject,
                                    const std::string& place) {
    const YAMLFields fields(node, subject, place);
    PrintVersion version;
    version.name = fields.requiredText("name");
    const std::string source = fields.optionalText("source").value_or("");
    version.sources = fields.optionalTexts("sources");
    // front() is reached only when the list exists and has an element. With no "source" and
    // "sources" of Drums Bus and Bass Bus, `source` becomes "Drums Bus".
    version.source =
        !source.empty() || !version.sources || version.sources->empty() ? source : version.sources->front();
    version.mutes = fields.optionalTexts("mutes").value_or(std::vector<std::string>{});
    version.spec = fields.optionalText("spec").value_or("");
    version.enabled = fields.optionalBoolean("enabled").value_or(true);
    version.limiterOff = fields.optionalBoolean("limiter_off").value_or(false);
    version.notes = fields.optionalText("notes").value_or("");
    return version;
}

} // namespace TessalyCore
