#pragma once

#include "core/delivery/DeliveryLedger.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace TessalyCore {

/// What becomes of the deliveries whose record the engineer forgot: their temporaries, which hold
/// no one else's work, are taken away at a start and by the next delivery there, each file only
/// while it holds the bytes the engineer's record gives it; their prints and receipt documents stay
/// for the next delivery there to name (DeliveryPlan), which Replace takes away. What Tessaly knew
/// of such a delivery is let go once nothing under its names is left. Never throws.
struct ForgottenDeliveries {
    /// In `place`, the folder open where `forgotten`'s delivery went (an archive's: its folder),
    /// which the caller holds: its temporaries proven whole go; lines for what went and what stays.
    static std::vector<std::string> tidy(const DeliveryLedger& ledger, const DeliveryLedger::Forgotten& forgotten,
                                         int place);
    /// tidy() for every forgotten delivery of this user whose place no delivery holds now, each
    /// looked at within `wait` in all: a place that does not answer is left for the next time.
    static std::vector<std::string> sweep(const DeliveryLedger& ledger, std::chrono::milliseconds wait);
};

} // namespace TessalyCore
