#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <optional>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// One member of a conversation, identified by `id`; `role` as the server names it.
struct Participant {
    std::string id;
    std::string name;
    std::optional<std::string> avatarUrl;
    std::string role;

    bool operator==(const Participant&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"id", &Participant::id}, Field{"name", &Participant::name},
                          Field{"role", &Participant::role}, Field{"avatar_url", &Participant::avatarUrl}};
    }
};

} // namespace KeloAPIKit

// Coded once, in Participant.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::Participant>;
