#pragma once

#include "core/documents/YAMLNode.hpp"

#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// One role a stem can play in a session recipe. Compares by value.
struct RoleRule {
    std::string role{};                 ///< identifier such as "gtr-1"; multi-mic groups name members by it
    std::vector<std::string> match{};   ///< patterns the stem matcher tries in order
    std::string folder{};               ///< path of the FolderSpec the role's tracks go into
    std::optional<std::string> track{}; ///< track name; absent when the role sets none

    bool operator==(const RoleRule&) const = default;

    /// Keys "role", "match", "folder", then "track" when present.
    YAMLNode yamlNode() const;
    /// "role", "match" and "folder" are required. Throws DocumentError starting with
    /// `subject` and naming `place`.
    static RoleRule fromYAML(const YAMLNode& node, const std::string& subject, const std::string& place);
};

} // namespace TessalyCore
