#pragma once

#include "core/documents/YAMLNode.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace TessalyCore {

/// One folder of a session recipe's folder tree. Compares by value.
struct FolderSpec {
    std::string path{};               ///< names joined by "/", parent first ("Drums/Toms")
    std::optional<std::string> bus{}; ///< the bus the folder feeds
    std::optional<std::string> aux{}; ///< an aux track the folder gets, such as a reverb return
    std::optional<std::int64_t> color{};

    bool operator==(const FolderSpec&) const = default;

    /// Number of non-empty names in the path ("/Drums//Toms/" has 2).
    std::size_t depth() const;
    /// The last non-empty name; the whole path when it has none.
    std::string name() const;
    /// The names but the last joined by "/"; absent with fewer than two names.
    std::optional<std::string> parent() const;

    /// Keys "path", then "bus", "aux", "color" when present.
    YAMLNode yamlNode() const;
    /// "path" is required. Throws DocumentError starting with `subject` and naming `place`.
    static FolderSpec fromYAML(const YAMLNode& node, const std::string& subject, const std::string& place);
};

} // namespace TessalyCore
