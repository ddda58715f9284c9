#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <cstdint>
#include <string>
#include <tuple>

namespace KeloAPIKit {

/// The reactions of one emoji on a message, counted; every key is required.
struct Reaction {
    std::string emoji;
    std::int64_t count = 0;
    /// Whether the viewer's own reaction is among them.
    bool mine = false;

    bool operator==(const Reaction&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"emoji", &Reaction::emoji}, Field{"count", &Reaction::count},
                          Field{"mine", &Reaction::mine}};
    }
};

} // namespace KeloAPIKit

// Coded once, in Reaction.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::Reaction>;
