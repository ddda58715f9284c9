/*
 * Maps each delivery refusal to its wire code and user sentence, and maps a code or a failed call
 * back to the refusal. The switch in entry is the single table: both getters read it, and the
 * reverse lookup searches it through wireCode.
 */
#include "platform/code/DeliveryRefusal.hpp"

#include "platform/foundation/KeloError.hpp"

namespace KeloAPIKit {
namespace {

// The views point at string literals, so what the getters return stays valid for the whole run.
struct Entry {
    std::string_view code, message;
};

Entry entry(DeliveryRefusal refusal) {
    // Two refusals share this sentence, so a message does not identify its refusal; the code does.
    static constexpr std::string_view protectedText = "This branch is protected \u2014 a workspace admin merges into it.";
    switch (refusal) {
    case DeliveryRefusal::notOpen: return {"not_open", "This pull request is no longer open."};
    case DeliveryRefusal::protectedBase: return {"protected_base", protectedText};
    case DeliveryRefusal::protectedBranch: return {"protected_branch", protectedText};
    case DeliveryRefusal::role: return {"role", "Your role in this workspace may not merge into this branch."};
    case DeliveryRefusal::checksPending: return {"checks_pending", "Required checks are still running."};
    case DeliveryRefusal::checksFailed: return {"checks_failed", "A required check failed."};
    case DeliveryRefusal::reviewRequired:
        return {"review_required", "An approving review is required before this can merge."};
    case DeliveryRefusal::mergeConflict: return {"merge_conflict", "The branches conflict. Nothing was merged."};
    case DeliveryRefusal::stale:
        return {"stale", "The branch moved since this file was opened. Reload, then save again."};
    case DeliveryRefusal::branchMismatch:
        return {"pr_branch_mismatch", "The pull request's branches changed. Reload it."};
    case DeliveryRefusal::gateUnavailable:
        return {"gate_unavailable", "The merge check could not be read. Nothing was merged \u2014 try again."};
    case DeliveryRefusal::noChanges: break;
    }
    return {"no_changes", "There is nothing to merge: the branch has no changes."};
}

} // namespace

std::string_view wireCode(DeliveryRefusal refusal) { return entry(refusal).code; }

std::string_view message(DeliveryRefusal refusal) { return entry(refusal).message; }

// Searches the array from the header, so a refusal left out of it would not be found. Codes must
// stay distinct, since the first match wins.
std::optional<DeliveryRefusal> deliveryRefusal(std::string_view code) {
    for (DeliveryRefusal refusal : allDeliveryRefusals)
        if (wireCode(refusal) == code) return refusal;
    return std::nullopt;
}

// The kind is checked first, so text of another kind of error that happens to equal a code is not
// taken for a refusal.
std::optional<DeliveryRefusal> deliveryRefusal(std::exception_ptr failure) {
    const KeloError error = KeloError::from(failure);
    if (error.kind() != KeloError::Kind::rejected) return std::nullopt;
    return deliveryRefusal(error.text());
}

} // namespace KeloAPIKit
