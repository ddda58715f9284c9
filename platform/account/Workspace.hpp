#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// One workspace the user belongs to. "id" and "name" are required; a missing or null "role"
/// reads as empty and "is_personal" as false.
struct Workspace {
    std::string id;
    std::string name;
    std::optional<std::string> color;
    std::string role;
    std::optional<std::string> imageUrl;
    bool isPersonal = false;

    bool operator==(const Workspace&) const = default;

    static constexpr auto fields() {
        using W = Workspace;
        return std::tuple{Support::Field{"id", &W::id},
                          Support::Field{"name", &W::name},
                          Support::Field{"color", &W::color},
                          Support::Field{"role", &W::role, Support::Presence::defaulted},
                          Support::Field{"image_url", &W::imageUrl},
                          Support::Field{"is_personal", &W::isPersonal, Support::Presence::defaulted}};
    }
};

} // namespace KeloAPIKit

template <> struct std::hash<KeloAPIKit::Workspace> {
    std::size_t operator()(const KeloAPIKit::Workspace& workspace) const noexcept;
};

// Coded once, in Workspace.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::Workspace>;
