#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <tuple>

namespace KeloAPIKit {

/// Which operations the back end allows on a post now; every key defaults to false.
struct KeloPostActions {
    bool edit = false, submit = false, approve = false, reject = false, cancel = false, retry = false,
         postNow = false, schedule = false;

    /// Nothing allowed.
    static constexpr KeloPostActions none() { return {}; }
    /// Approve, post now or schedule.
    bool canPublish() const { return approve || postNow || schedule; }

    bool operator==(const KeloPostActions&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = KeloPostActions;
        return std::tuple{Field{"edit", &T::edit, Presence::defaulted},       Field{"submit", &T::submit, Presence::defaulted},
                          Field{"approve", &T::approve, Presence::defaulted}, Field{"reject", &T::reject, Presence::defaulted},
                          Field{"cancel", &T::cancel, Presence::defaulted},   Field{"retry", &T::retry, Presence::defaulted},
                          Field{"schedule", &T::schedule, Presence::defaulted},
                          Field{"post_now", &T::postNow, Presence::defaulted}};
    }
};

} // namespace KeloAPIKit

// Coded once, in KeloPostActions.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::KeloPostActions>;
