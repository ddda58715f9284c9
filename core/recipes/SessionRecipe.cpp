/*
 * Writes a session recipe as a document with a YAML block, reads it back, and sorts its folders
 * for building. yaml() makes the block, render() sets it under front matter, title and paragraph,
 * and parse() reads the same keys with defaults for what is missing. Roles, folders and groups all
 * pass through one pair of templates, so each record type must offer yamlNode() and a static
 * fromYAML() taking node, subject and place.
 */
#include "core/recipes/SessionRecipe.hpp"

#include "core/documents/KeloDocText.hpp"
#include "core/documents/YAMLFields.hpp"

#include <algorithm>
#include <fmt/core.h>

namespace TessalyCore {
namespace {

constexpr std::string_view subject = "cannot read the recipe";

constexpr std::string_view paragraph = "How a folder of stems becomes the session: roles \u2192 tracks, the "
                                       "folder tree, busses and auxes, multi-mic "
                                       "groups. Edit the block; Tessaly reads it.";

// A missing key gives an empty vector. The first record that cannot be read ends the whole parse
// through its exception, and its place counts from 1, as in "'roles' item 1".
template <typename Record> std::vector<Record> records(const YAMLFields& fields, std::string_view key) {
    std::vector<Record> out;
    if (const auto* items = fields.optionalSequence(key))
        for (std::size_t i = 0; i < items->size(); ++i)
            out.push_back(
                Record::fromYAML((*items)[i], fields.subject(), fmt::format("'{}' item {}", key, i + 1)));
    return out;
}

template <typename Record> YAMLNode nodes(const std::vector<Record>& values) {
    std::vector<YAMLNode> items;
    for (const auto& value : values)
        items.push_back(value.yamlNode());
    return YAMLNode::sequence(std::move(items));
}

} // namespace

std::string SessionRecipe::yaml() const {
    YAMLNode node = YAMLNode::mapping();
    node.add("name", YAMLNode::text(name));
    if (sampleRate) node.add("sample_rate", YAMLNode::integer(*sampleRate));
    if (bitDepth) node.add("bit_depth", YAMLNode::integer(*bitDepth));
    if (templateName) node.add("template", YAMLNode::text(*templateName));
    node.add("roles", nodes(roles)).add("folders", nodes(folders)).add("groups", nodes(groups));
    node.add("mutes", YAMLNode::texts(mutes));
    if (markersFile) node.add("markers_file", YAMLNode::text(*markersFile));
    node.add("print_buses", YAMLNode::texts(printBuses));
    return node.emit();
}

std::string SessionRecipe::render(Support::TimePoint date) const {
    const std::string body = yaml();
    std::string out = KeloDocText::frontmatter(fmt::format("Recipe \u2014 {}", name), "recipe",
                                               {{"tags", "[tessaly, recipe, session]"}}, date);
    // The body brings its own final LF, which is what puts the closing "::" on a line by itself.
    out += fmt::format("\n# Recipe \u2014 {}\n\n{}\n\n::data[format=yaml]\n{}::\n",
                       KeloDocText::openingsEscaped(KeloDocText::singleLine(name)), paragraph, body);
    return out;
}

SessionRecipe SessionRecipe::parse(std::string_view text) {
    const YAMLNode root = YAMLFields::readDocument(text, subject);
    const YAMLFields fields(root, std::string(subject));
    SessionRecipe recipe;
    recipe.name = fields.requiredText("name");
    recipe.sampleRate = fields.optionalInteger("sample_rate");
    recipe.bitDepth = fields.optionalInteger("bit_depth");
    recipe.templateName = fields.optionalText("template");
    recipe.roles = records<RoleRule>(fields, "roles");
    recipe.folders = records<FolderSpec>(fields, "folders");
    recipe.groups = records<MultiMicGroup>(fields, "groups");
    recipe.mutes = fields.optionalTexts("mutes").value_or(std::vector<std::string>{});
    // The default is stored in the optional, so after parse() this field holds a value even when
    // the document has no such key, and yaml() will then write it.
    recipe.markersFile = fields.optionalText("markers_file").value_or("markers.txt");
    recipe.printBuses = fields.optionalTexts("print_buses")
                            .value_or(std::vector<std::string>{"Print Bus", "Print Bus - Unlimited"});
    return recipe;
}

std::vector<FolderSpec> SessionRecipe::orderedFolders() const {
    std::vector<FolderSpec> ordered = folders;
    // The sort must be stable to keep recipe order among folders of equal depth. Given Drums,
    // Drums/Toms, Bass, the nested folder moves last and Drums stays ahead of Bass. It works on a
    // copy, so the recipe's own order is unchanged.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const FolderSpec& a, const FolderSpec& b) { return a.depth() < b.depth(); });
    return ordered;
}

} // namespace TessalyCore
