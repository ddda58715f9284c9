/*
 * Decodes workspace answers (lists, members, a switched workspace, username availability and
 * consent) and compares them with values built by hand. The cases separate keys that fall back to
 * a default, keys that stay absent, and keys whose absence or wrong type fails the whole answer.
 * Errors inside a list carry the path to the row. Equality and hashing of a workspace row are
 * checked too, since rows are put in unordered sets.
 */
#include "platform/account/ConsentStatus.hpp"
#include "platform/account/MembersEnvelope.hpp"
#include "platform/account/SwitchedWorkspace.hpp"
#include "platform/account/UsernameAvailability.hpp"
#include "platform/account/WorkspacesEnvelope.hpp"
#include "platform/foundation/AnswerDecoding.hpp"
#include "support/testing/ErrorAssertions.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

namespace KeloAPIKit {
namespace WorkspaceTests {

// The answer type is a parameter so the same exact-message check serves each envelope; it has to
// be named in the call because it cannot be deduced.
template <class T> void expectDecodingFailure(const std::string& json, const std::string& what) {
    SCOPED_TRACE(json);
    SupportTest::expectThrowsExactly<KeloError>([&] { return decodeAnswer<T>(json); }, KeloError::Kind::decoding,
                                                "Could not read the server's answer: " + what);
}

TEST(WorkspaceTest, RowsTakeTheirDefaultsAndOneBadRowFailsTheList) {
    const auto list = decodeAnswer<WorkspacesEnvelope>(
        R"({"workspaces":[{"id":"w1","name":"Mix"},
                          {"id":"w2","name":"Home","color":"#fff","role":"owner","image_url":"i","is_personal":true},
                          {"id":"w3","name":"N","role":null,"is_personal":null}]})");
    // A missing or null role becomes "" and a missing or null is_personal becomes false, while
    // color and image_url stay absent.
    const std::vector<Workspace> expected{{"w1", "Mix", {}, "", {}, false},
                                          {"w2", "Home", "#fff", "owner", "i", true},
                                          {"w3", "N", {}, "", {}, false}};
    EXPECT_EQ(list.workspaces, expected);
    // Defaults are written out as real values, so the empty role and the false flag appear; the
    // absent color and image do not.
    EXPECT_EQ(Support::RecordCoder::write(expected[0], platformCoding).dump(),
              R"({"id":"w1","is_personal":false,"name":"Mix","role":""})");
    const WorkspacesListResponse response{expected};
    EXPECT_EQ(decodeAnswer<WorkspacesListResponse>(Support::RecordCoder::write(response, platformCoding).dump()), response);

    // Row indexes count from zero, so [1] is the second row. The valid first row does not rescue
    // the list.
    expectDecodingFailure<WorkspacesEnvelope>(R"({"workspaces":[{"id":"w1","name":"a"},{"id":"w2"}]})",
                                              "missing workspaces.[1].name");
    expectDecodingFailure<WorkspacesEnvelope>(R"({"workspaces":[{"id":"w1","name":"a","is_personal":"yes"}]})",
                                              "workspaces.[0].is_personal is not Bool");
    expectDecodingFailure<WorkspacesEnvelope>(R"({})", "missing workspaces");
}

TEST(WorkspaceTest, EqualRowsHashAlike) {
    const Workspace a{"w", "n", {}, "r", {}, false};
    Workspace b = a;
    std::unordered_set<Workspace> set{a, b};
    EXPECT_EQ(set.size(), 1u);
    // An empty color is not the same as no color, so the changed copy is a second element in the
    // set.
    b.color = "";
    set.insert(b);
    EXPECT_EQ(set.size(), 2u);
    // Unequal values may in general share a hash; this stricter check shows that the color takes
    // part in it.
    EXPECT_NE(std::hash<Workspace>{}(a), std::hash<Workspace>{}(b));
}

TEST(WorkspaceTest, MembersSwitchUsernameAndConsent) {
    // A member needs just an id: name and email default to "", but the avatar stays absent.
    EXPECT_EQ(decodeAnswer<MembersEnvelope>(R"({"members":[{"id":"m"},{"id":"n","name":"N","email":"e","avatar_url":"a","is_self":true}]})")
                  .members,
              (std::vector<WorkspaceMember>{{"m", "", "", {}, false}, {"n", "N", "e", "a", true}}));
    expectDecodingFailure<MembersEnvelope>(R"({"members":[{"name":"x"}]})", "missing members.[0].id");

    EXPECT_EQ(decodeAnswer<SwitchedWorkspace>(R"({"id":"w","name":"n","image_url":"i"})"),
              (SwitchedWorkspace{"w", "n", {}, "i"}));
    expectDecodingFailure<SwitchedWorkspace>(R"({"id":"w"})", "missing name");

    EXPECT_EQ(decodeAnswer<UsernameAvailability>(R"({"available":false,"reason":"taken"})"),
              (UsernameAvailability{false, "taken"}));
    // Null for a required value has a message of its own, distinct from that of a missing key.
    expectDecodingFailure<UsernameAvailability>(R"({"available":null})", "available is null, expected Bool");

    EXPECT_EQ(decodeAnswer<ConsentStatus>(R"({"needs_reconsent":true,"current_tos_version":"3"})"),
              (ConsentStatus{true, "3", {}}));
    // A numeric version is refused, not converted to text, even though the key may be left out.
    expectDecodingFailure<ConsentStatus>(R"({"needs_reconsent":true,"current_privacy_version":2})",
                                         "current_privacy_version is not String");
    EXPECT_EQ(Support::RecordCoder::write(ConsentStatus{false, {}, "p"}, platformCoding).dump(),
              R"({"current_privacy_version":"p","needs_reconsent":false})");
}

} // namespace WorkspaceTests
} // namespace KeloAPIKit
