/*
 * Pins down how a DeliveryRefusal is recovered, first from its wire code and then from a caught
 * exception. The first test sends the whole allDeliveryRefusals list through wireCode and back,
 * then compares chosen messages word for word. The second wraps errors in exception pointers and
 * expects a refusal just where a rejected KeloError carries a known code.
 */
#include "platform/code/DeliveryRefusal.hpp"

#include "platform/foundation/KeloError.hpp"

#include <gtest/gtest.h>
#include <set>
#include <stdexcept>

namespace KeloAPIKit {
namespace {

TEST(DeliveryRefusalTest, EveryRefusalHasItsCodeAndMessage) {
    std::vector<std::string> codes;
    for (DeliveryRefusal refusal : allDeliveryRefusals) {
        codes.emplace_back(wireCode(refusal));
        EXPECT_EQ(deliveryRefusal(wireCode(refusal)), refusal);
    }
    // This fixes the order of allDeliveryRefusals as well as the spelling, so a refusal that is
    // added or moved must be changed here too.
    EXPECT_EQ(codes, (std::vector<std::string>{"not_open", "protected_base", "protected_branch", "role",
                                               "checks_pending", "checks_failed", "review_required", "merge_conflict",
                                               "stale", "pr_branch_mismatch", "gate_unavailable", "no_changes"}));
    EXPECT_EQ(message(DeliveryRefusal::protectedBase), "This branch is protected \xe2\x80\x94 a workspace admin merges into it.");
    EXPECT_EQ(message(DeliveryRefusal::protectedBranch), message(DeliveryRefusal::protectedBase));
    EXPECT_EQ(message(DeliveryRefusal::branchMismatch), "The pull request's branches changed. Reload it.");
    EXPECT_EQ(message(DeliveryRefusal::gateUnavailable),
              "The merge check could not be read. Nothing was merged \xe2\x80\x94 try again.");
    EXPECT_EQ(message(DeliveryRefusal::stale), "The branch moved since this file was opened. Reload, then save again.");
    std::set<std::string_view> messages;
    for (DeliveryRefusal refusal : allDeliveryRefusals)
        messages.insert(message(refusal));
    // Twelve codes give eleven texts because protectedBase and protectedBranch share one. Another
    // shared text would lower the count.
    EXPECT_EQ(messages.size(), 11u);
    // The lookup takes the wire spelling, here pr_branch_mismatch, and not the enumerator name,
    // and it is case-sensitive.
    EXPECT_EQ(deliveryRefusal("branchMismatch"), std::nullopt);
    EXPECT_EQ(deliveryRefusal("STALE"), std::nullopt);
}

TEST(DeliveryRefusalTest, OnlyARejectedErrorNamesARefusal) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        std::optional<DeliveryRefusal> refusal;
    };
    // The status plays no part: pr_branch_mismatch is recognised on 422 and on 500. The last two
    // rows carry the text "stale" in other kinds of error, so matching on the text alone would be
    // wrong.
    const Case cases[] = {
        {"stale on 409", std::make_exception_ptr(KeloError::rejected(409, "stale")), DeliveryRefusal::stale},
        {"mismatch on 422", std::make_exception_ptr(KeloError::rejected(422, "pr_branch_mismatch")),
         DeliveryRefusal::branchMismatch},
        {"mismatch on 500", std::make_exception_ptr(KeloError::rejected(500, "pr_branch_mismatch")),
         DeliveryRefusal::branchMismatch},
        {"other letter case", std::make_exception_ptr(KeloError::rejected(409, "Stale")), std::nullopt},
        {"unknown code", std::make_exception_ptr(KeloError::rejected(409, "nope")), std::nullopt},
        {"404 without a code", std::make_exception_ptr(KeloError::http(404)), std::nullopt},
        {"transport named like a code", std::make_exception_ptr(KeloError::transport("stale")), std::nullopt},
        {"not a KeloError", std::make_exception_ptr(std::runtime_error("stale")), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(deliveryRefusal(c.failure), c.refusal);
    }
}

} // namespace
} // namespace KeloAPIKit
