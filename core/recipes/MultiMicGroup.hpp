#pragma once

#include "core/documents/YAMLNode.hpp"

#include <string>
#include <vector>

namespace TessalyCore {

/// Tracks of one source recorded with several microphones, tied to one VCA. Compares by value.
struct MultiMicGroup {
    std::string name{};
    std::string folder{};            ///< path of the folder the group belongs to
    std::string vca{};               ///< name of the VCA that controls the group
    std::vector<std::string> mics{}; ///< RoleRule::role of each member

    bool operator==(const MultiMicGroup&) const = default;

    /// Keys "name", "folder", "vca", "mics".
    YAMLNode yamlNode() const;
    /// Every key is required. Throws DocumentError starting with `subject` and naming `place`.
    static MultiMicGroup fromYAML(const YAMLNode& node, const std::string& subject, const std::string& place);
};

} // namespace TessalyCore
