#pragma once

#include "platform/foundation/JSONValue.hpp"

#include <optional>
#include <string>

namespace KeloAPIKit {

/// A change the in-memory back end announces as the server would: a dotted kind
/// ("check.updated"), the entity it concerns ("pr"), the record id, who made it when someone
/// did, and a hint object with snake_case keys. A plain value.
struct MemoryChange {
    std::string kind;
    std::string entity;
    std::string id;
    std::optional<std::string> actor;
    JSONValue hint;

    bool operator==(const MemoryChange&) const = default;
};

} // namespace KeloAPIKit
