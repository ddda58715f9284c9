/*
 * Converts a print list to its document and back, and selects versions from it by flag or by name.
 * The text is built inside out: each version gives its own node, yaml() gathers them into the data
 * block, and render() puts front matter, title and paragraph around that block. parse() reads the
 * same keys, so a key renamed in yaml() must be renamed there too. The two lookups by name share
 * one matching test, which keeps them in agreement on what counts as found.
 */
#include "core/recipes/PrintList.hpp"

#include "core/documents/KeloDocText.hpp"
#include "core/documents/YAMLFields.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <fmt/core.h>

namespace TessalyCore {
namespace {

constexpr std::string_view subject = "cannot read the print list";

constexpr std::string_view paragraph = "The versions this project prints: each names its source bus, its "
                                       "mute set and its Spec Sheet row. The mastering "
                                       "print is `limiter_off: true` \u2014 the limiter lives on its own aux "
                                       "and the unlimited bus taps before it (two "
                                       "sources, no bypass).";

} // namespace

std::string PrintList::yaml() const {
    std::vector<YAMLNode> items;
    for (const auto& version : versions)
        items.push_back(version.yamlNode());
    YAMLNode node = YAMLNode::mapping();
    node.add("name", YAMLNode::text(name)).add("versions", YAMLNode::sequence(std::move(items)));
    // The key is left out, not written as an empty text, so an absent pattern and an empty one
    // stay distinct in the document.
    if (namingPattern) node.add("naming_pattern", YAMLNode::text(*namingPattern));
    node.add("notes", YAMLNode::text(notes));
    return node.emit();
}

std::string PrintList::render(Support::TimePoint date) const {
    const std::string body = yaml();
    std::string out = KeloDocText::frontmatter(fmt::format("Print List \u2014 {}", name), "print-list",
                                               {{"tags", "[tessaly, print-list, deliverables]"}}, date);
    // The closing "::" follows the body with no line break of its own because yaml() already ends
    // in LF; without that LF the marker would join the last YAML line.
    out += fmt::format("\n# Print List \u2014 {}\n\n{}\n\n::data[format=yaml]\n{}::\n",
                       KeloDocText::openingsEscaped(KeloDocText::singleLine(name)), paragraph, body);
    return out;
}

PrintList PrintList::parse(std::string_view text) {
    const YAMLNode root = YAMLFields::readDocument(text, subject);
    const YAMLFields fields(root, std::string(subject));
    PrintList list;
    list.name = fields.requiredText("name");
    // A missing "versions" key leaves the list empty instead of failing. Places in errors count
    // from 1, so index 0 is reported as "'versions' item 1".
    if (const auto* items = fields.optionalSequence("versions"))
        for (std::size_t i = 0; i < items->size(); ++i)
            list.versions.push_back(PrintVersion::fromYAML((*items)[i], fields.subject(),
                                                           fmt::format("'versions' item {}", i + 1)));
    list.namingPattern = fields.optionalText("naming_pattern");
    list.notes = fields.optionalText("notes").value_or("");
    return list;
}

std::vector<PrintVersion> PrintList::enabledVersions() const {
    std::vector<PrintVersion> out;
    for (const auto& version : versions)
        if (version.enabled) out.push_back(version);
    return out;
}

namespace {

/// True when the version's lower-cased name contains the lower-cased requested one.
bool nameMatches(const PrintVersion& version, const std::string& lowerRequested) {
    // `lowerRequested` must already be lower-cased, and not empty, since an empty text is found in
    // every name. "master" matches both "Master" and "Master - No Limiter".
    return Support::Text::lowercased(version.name).find(lowerRequested) != std::string::npos;
}

} // namespace

std::vector<PrintVersion> PrintList::versionsNamed(const std::vector<std::string>& names) const {
    std::vector<std::string> wanted;
    for (const auto& name : names)
        if (!name.empty()) wanted.push_back(Support::Text::lowercased(name));
    std::vector<PrintVersion> out;
    // Versions form the outer loop, which gives list order and adds a version once even when
    // several names hit it: "tv" and "mix" together return "TV Mix" once.
    for (const auto& version : versions)
        if (std::any_of(wanted.begin(), wanted.end(),
                        [&](const std::string& name) { return nameMatches(version, name); }))
            out.push_back(version);
    return out;
}

std::vector<std::string> PrintList::namesMatchingNothing(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const auto& name : names) {
        const std::string lower = Support::Text::lowercased(name);
        // With no versions at all, every name that is not empty is returned, and a name requested
        // twice is reported twice.
        if (!name.empty() && std::none_of(versions.begin(), versions.end(),
                                          [&](const PrintVersion& version) { return nameMatches(version, lower); }))
            out.push_back(name);
    }
    return out;
}

PrintList PrintList::masteringHandoff(const SpecRow& engineer, std::string source) {
    PrintVersion version;
    version.name = "Master - No Limiter";
    version.source = std::move(source);
    version.spec = engineer.id;
    version.limiterOff = true;
    version.notes = fmt::format("headroom per {}'s row", engineer.target);
    // The values are positional and follow the field order of PrintList: name, versions, naming
    // pattern, notes.
    return {fmt::format("To mastering \u2014 {}", engineer.target),
            {std::move(version)},
            std::nullopt,
            engineer.notes};
}

} // namespace TessalyCore
