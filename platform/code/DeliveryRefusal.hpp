#pragma once

#include <array>
#include <exception>
#include <optional>
#include <string_view>

namespace KeloAPIKit {

/// Why the platform refused a merge, a commit or the opening of a pull request. It travels
/// only as the server code of a refused call's KeloError.
enum class DeliveryRefusal {
    notOpen,
    protectedBase,
    protectedBranch,
    role,
    checksPending,
    checksFailed,
    reviewRequired,
    mergeConflict,
    stale,
    branchMismatch,
    gateUnavailable,
    noChanges,
};

/// Every refusal, in order.
inline constexpr std::array allDeliveryRefusals{
    DeliveryRefusal::notOpen,        DeliveryRefusal::protectedBase, DeliveryRefusal::protectedBranch,
    DeliveryRefusal::role,           DeliveryRefusal::checksPending, DeliveryRefusal::checksFailed,
    DeliveryRefusal::reviewRequired, DeliveryRefusal::mergeConflict, DeliveryRefusal::stale,
    DeliveryRefusal::branchMismatch, DeliveryRefusal::gateUnavailable, DeliveryRefusal::noChanges};

/// The wire code: "not_open", …, "pr_branch_mismatch" for branchMismatch.
std::string_view wireCode(DeliveryRefusal refusal);
/// The sentence the user reads.
std::string_view message(DeliveryRefusal refusal);
/// The refusal of exactly its wire code; nullopt for any other text.
std::optional<DeliveryRefusal> deliveryRefusal(std::string_view code);
/// The refusal named by a failure's server code: only a rejected KeloError (any status) whose
/// code is a wire code gives one; every other failure gives nullopt. Never throws.
std::optional<DeliveryRefusal> deliveryRefusal(std::exception_ptr failure);

} // namespace KeloAPIKit
