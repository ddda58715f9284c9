/*
 * Ties the members of one small record to their JSON keys through a single list, which the shared
 * record coding uses for the type.
 */
#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// The workspace a switch made current.
struct SwitchedWorkspace {
    std::string id;
    std::string name;
    std::optional<std::string> color;
    std::optional<std::string> imageUrl;

    bool operator==(const SwitchedWorkspace&) const = default;

    static constexpr auto fields() {
        using W = SwitchedWorkspace;
        // No field is marked as defaulted, so "id" and "name" must be there, while the two
        // optionals may be missing.
        return std::tuple{Support::Field{"id", &W::id}, Support::Field{"name", &W::name},
                          Support::Field{"color", &W::color}, Support::Field{"image_url", &W::imageUrl}};
    }
};

} // namespace KeloAPIKit

// Coded once, in SwitchedWorkspace.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::SwitchedWorkspace>;
