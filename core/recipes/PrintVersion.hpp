#pragma once

#include "core/documents/YAMLNode.hpp"

#include <optional>
#include <string>
#include <vector>

namespace TessalyCore {

/// One version of a print list: the bus or busses it is printed from, the tracks muted
/// for it and the Spec Sheet row it must satisfy. Identified by its name. Compares by value.
struct PrintVersion {
    std::string name{};
    std::string source{}; ///< the bus printed
    std::optional<std::vector<std::string>>
        sources{};                    ///< several busses; when not empty they replace `source`
    std::vector<std::string> mutes{}; ///< track names muted while this version prints
    std::string spec{};               ///< SpecRow::id the print is checked against
    bool enabled = true;              ///< printed when a print names no versions
    bool limiterOff = false;          ///< taken before the limiter, for mastering
    std::string notes{};

    bool operator==(const PrintVersion&) const = default;

    /// `sources` when it holds a bus, else the one-element list of `source`.
    std::vector<std::string> allSources() const;

    /// Keys "name", "source", "sources" (when present), "mutes", "spec", "enabled",
    /// "limiter_off", "notes".
    YAMLNode yamlNode() const;
    /// Only "name" is required; a missing or empty "source" becomes the first of "sources".
    /// Throws DocumentError starting with `subject` and naming `place`.
    static PrintVersion fromYAML(const YAMLNode& node, const std::string& subject, const std::string& place);
};

} // namespace TessalyCore
