/*
 * Takes a folder's place in the tree from its slash-separated path and converts the folder to and
 * from YAML. Depth, name and parent all split the path with the same helper, so they agree on what
 * counts as a name.
 */
#include "core/recipes/FolderSpec.hpp"

#include "core/documents/YAMLFields.hpp"

#include <string_view>
#include <vector>

namespace TessalyCore {
namespace {

// The views point into the caller's text, which must outlive them. In "/Drums//Toms/" the empty
// stretches at 0, 7 and 13 are skipped, leaving "Drums" and "Toms".
std::vector<std::string_view> names(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace

std::size_t FolderSpec::depth() const {
    return names(path).size();
}

std::string FolderSpec::name() const {
    const auto all = names(path);
    return all.empty() ? path : std::string(all.back());
}

std::optional<std::string> FolderSpec::parent() const {
    const auto all = names(path);
    // Rebuilding from the names drops stray slashes: "/Drums//Toms/" has the parent "Drums".
    if (all.size() < 2) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        if (i > 0) out += '/';
        out += all[i];
    }
    return out;
}

YAMLNode FolderSpec::yamlNode() const {
    YAMLNode node = YAMLNode::mapping();
    node.add("path", YAMLNode::text(path));
    if (bus) node.add("bus", YAMLNode::text(*bus));
    if (aux) node.add("aux", YAMLNode::text(*aux));
    if (color) node.add("color", YAMLNode::integer(*color));
    return node;
}

FolderSpec FolderSpec::fromYAML(const YAMLNode& node, const std::string& subject, const std::string& place) {
    const YAMLFields fields(node, subject, place);
    // Values go in by position, so their order must follow the struct's members; bus and aux share
    // a type, and a swap would compile.
    return {fields.requiredText("path"), fields.optionalText("bus"), fields.optionalText("aux"),
            fields.optionalInteger("color")};
}

} // namespace TessalyCore
