/*
 * Pins down the errors of the fallback services and how a back end hands them out. The first test
 * calls the services directly from a table and compares the error of each row. The second gets
 * them from a back end that does not override delivery, account or styles, checks their concrete
 * type and then tries one call on each. Both read the error through keloErrorOf, so a call that
 * returned normally would fail the comparison.
 */
#include "platform/account/AuthService.hpp"
#include "platform/fallbacks/UnavailableAccountService.hpp"
#include "platform/fallbacks/UnavailableDeliveryService.hpp"
#include "platform/fallbacks/UnavailableGameCatalogService.hpp"
#include "platform/fallbacks/UnavailablePostsService.hpp"
#include "platform/fallbacks/UnavailableStylesService.hpp"
#include "platform/foundation/KeloBackend.hpp"
#include "platform/testing/KeloErrorCapture.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;

// Empty ids, page 0 and nullopt stand next to plausible arguments. Bad input must give the same
// refusal and no validation error of its own.
TEST(UnavailableServicesTest, RefuseEveryCallWhateverItsArguments) {
    UnavailableDeliveryService delivery;
    UnavailableAccountService account;
    UnavailableStylesService styles;
    UnavailablePostsService posts;
    UnavailableGameCatalogService games;
    struct Case {
        const char* name;
        std::function<void()> call;
        // Kept for each row because the style catalogue answers differently from the rest.
        KeloError expected;
    };
    const KeloError notFound = KeloError::http(404);
    // Two groups of rows differ from the base defaults. The head sha row expects the plain 404 and
    // not ref_not_found, which is for a log that was read but has no head. The two docs rows
    // expect 404 and not the 501 docs_settings_unavailable that the account base class gives.
    const Case cases[] = {
        {"commits", [&] { delivery.commits("", std::nullopt, 0, {}); }, notFound},
        {"commits shorthand", [&] { delivery.commits("a1", "main"); }, notFound},
        {"head sha", [&] { delivery.headSha("a1", std::nullopt); }, notFound},
        {"diff", [&] { delivery.diff("a1", "main", "feat", {}); }, notFound},
        {"commit", [&] { delivery.commitChanges("", "", "", {}, {}, std::nullopt, {}); }, notFound},
        {"open", [&] { delivery.openPullRequest("a1", "main", "feat", "t", {}); }, notFound},
        {"merge", [&] { delivery.merge("a1", "main", "feat", 1, {}); }, notFound},
        {"reviews", [&] { delivery.reviews("a1", 1, std::nullopt, {}); }, notFound},
        {"review", [&] { delivery.submitReview("a1", 1, PRReviewVerdict::approved, "", std::nullopt, {}); },
         notFound},
        {"checks", [&] { delivery.checks("a1", 1, "h", {}); }, notFound},
        {"branch rules", [&] { delivery.branchRules("", "", {}); }, notFound},
        {"profile", [&] { account.profile({}); }, notFound},
        {"theme", [&] { account.theme({}); }, notFound},
        {"set theme", [&] { account.setTheme("", {}); }, notFound},
        {"update profile", [&] { account.updateProfile(std::nullopt, "", {}); }, notFound},
        {"support", [&] { account.submitSupportRequest("", "", "", {}); }, notFound},
        {"docs settings", [&] { account.docsSettings({}); }, notFound},
        {"docs location", [&] { account.setDocsLocation("", {}); }, notFound},
        {"posts", [&] { posts.list(std::nullopt, 10, 0, {}); }, notFound},
        {"post", [&] { posts.get("p1", {}); }, notFound},
        {"new post", [&] { posts.create({}, KeloPostAction::draft, {}); }, notFound},
        {"edit post", [&] { posts.update("p1", 1, {}, {}); }, notFound},
        {"submit post", [&] { posts.submit("p1", 1, {}); }, notFound},
        {"approve post", [&] { posts.approve("p1", 1, {}); }, notFound},
        {"reject post", [&] { posts.reject("p1", 1, "no", {}); }, notFound},
        {"cancel post", [&] { posts.cancel("p1", 1, {}); }, notFound},
        {"retry post", [&] { posts.retry("p1", 1, {}); }, notFound},
        {"post accounts", [&] { posts.accounts({}); }, notFound},
        {"disconnect", [&] { posts.disconnect("acc", {}); }, notFound},
        {"games", [&] { games.games({}); }, notFound},
        {"releases", [&] { games.releases("g", {}); }, notFound},
        {"style catalogue", [&] { styles.styles({}); }, KeloError::rejected(501, "styles_unavailable")},
    };
    for (const Case& c : cases) {
        // The rows share one check, so the trace is what tells which call failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keloErrorOf(c.call), c.expected);
    }
}

/// A back end that offers nothing beyond what every back end must.
class BareBackend final : public KeloBackend {
public:
    // The null pointers in this class are never followed, because the test below asks only for
    // delivery, account and styles, which are not overridden here.
    std::shared_ptr<AuthService> auth() const override { return nullptr; }
    std::shared_ptr<DocsService> docs() const override { return nullptr; }
    std::shared_ptr<TasksService> tasks() const override { return nullptr; }
    std::shared_ptr<AppsService> apps() const override { return nullptr; }
    std::shared_ptr<FilesService> files() const override { return nullptr; }
    std::shared_ptr<MessagesService> messages() const override { return nullptr; }
    std::shared_ptr<MembersService> members() const override { return nullptr; }
    std::shared_ptr<NotificationsService> notifications() const override { return nullptr; }
    std::shared_ptr<EventsService> events() const override { return nullptr; }
    std::shared_ptr<SearchService> search() const override { return nullptr; }
    std::shared_ptr<DevicesService> devices() const override { return nullptr; }
    std::shared_ptr<AgentService> agent() const override { return nullptr; }
    std::shared_ptr<DomainsService> domains() const override { return nullptr; }
    std::shared_ptr<SitesService> sites() const override { return nullptr; }
    std::shared_ptr<GameCatalogService> gameCatalog() const override { return nullptr; }
    std::shared_ptr<PostsService> posts() const override { return nullptr; }
    std::shared_ptr<FoldersService> folders() const override { return nullptr; }
    std::shared_ptr<PresentationsService> presentations() const override { return nullptr; }
    // The parse result is dereferenced directly, so the text has to remain a valid URL.
    URL webOrigin() const override { return *URL::parse("https://web.example.test"); }
};

TEST(UnavailableServicesTest, ABackEndThatLeavesAServiceOutHandsOutANewUnavailableOne) {
    const BareBackend backend;
    // Holding on to the first service matters for the comparison below. Had it been destroyed, the
    // next one could be placed at the same address and look equal.
    const auto delivery = backend.delivery();
    // dynamic_cast gives null for a null pointer as well as for another type, so this covers both.
    // It is an ASSERT because the pointer is used further down.
    ASSERT_NE(dynamic_cast<UnavailableDeliveryService*>(delivery.get()), nullptr);
    // Shared pointers compare by address, so this proves that each of the two calls made its own
    // object.
    EXPECT_NE(backend.delivery(), delivery);
    EXPECT_EQ(keloErrorOf([&] { return delivery->branchRules("a1", "main", {}); }), KeloError::http(404));
    const auto account = backend.account();
    ASSERT_NE(dynamic_cast<UnavailableAccountService*>(account.get()), nullptr);
    EXPECT_EQ(keloErrorOf([&] { return account->profile({}); }), KeloError::http(404));
    const auto styles = backend.styles();
    ASSERT_NE(dynamic_cast<UnavailableStylesService*>(styles.get()), nullptr);
    // Styles keeps its own 501 code here too, unlike the 404 of the other two services.
    EXPECT_EQ(keloErrorOf([&] { return styles->styles({}); }),
              KeloError::rejected(501, "styles_unavailable"));
}

} // namespace
} // namespace KeloAPIKit
