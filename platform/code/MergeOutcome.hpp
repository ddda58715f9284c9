#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"

#include <string>

namespace KeloAPIKit {

/// The result of a merge. A plain value; any thread.
struct MergeOutcome {
    std::string sha; ///< the tip of the base branch after the merge
    bool fastForward = false;
    bool alreadyMerged = false; ///< nothing changed: the head was merged before

    static constexpr auto fields() {
        return std::tuple{Support::Field{"sha", &MergeOutcome::sha, byDefault},
                          Support::Field{"fast_forward", &MergeOutcome::fastForward, byDefault},
                          Support::Field{"already_merged", &MergeOutcome::alreadyMerged, byDefault}};
    }

    bool operator==(const MergeOutcome&) const = default;
};

} // namespace KeloAPIKit

// Coded once, in MergeOutcome.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::MergeOutcome>;
