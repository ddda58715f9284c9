#include "platform/account/AuthService.hpp"
#include "platform/fallbacks/UnavailableAccountService.hpp"
#include "platform/fallbacks/UnavailableDeliveryService.hpp"
#include "platform/fallbacks/UnavailableDomainsService.hpp"
#include "platform/fallbacks/UnavailableFoldersService.hpp"
#include "platform/fallbacks/UnavailableGameCatalogService.hpp"
#include "platform/fallbacks/UnavailablePostsService.hpp"
#include "platform/fallbacks/UnavailablePresentationsService.hpp"
#include "platform/fallbacks/UnavailableSitesService.hpp"
#include "platform/fallbacks/UnavailableStylesService.hpp"
#include "platform/foundation/KeloBackend.hpp"
#include "platform/testing/KeloErrorCapture.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;

TEST(UnavailableServicesTest, RefuseEveryCallWhateverItsArguments) {
    UnavailableDeliveryService delivery;
    UnavailableAccountService account;
    UnavailableStylesService styles;
    UnavailableFoldersService folders;
    UnavailablePresentationsService presentations;
    UnavailableDomainsService domains;
    UnavailableSitesService sites;
    UnavailableGameCatalogService games;
    UnavailablePostsService posts;
    struct Case {
        const char* name;
        std::function<void()> call;
        KeloError expected;
    };
    const KeloError notFound = KeloError::http(404);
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
        {"folders", [&] { folders.list({}); }, notFound},
        {"new folder", [&] { folders.create("", std::nullopt, {}); }, notFound},
        {"new folder shorthand", [&] { folders.create("Stems"); }, notFound},
        {"rename folder", [&] { folders.rename("f1", "", {}); }, notFound},
        {"move folder", [&] { folders.move("f1", "f2", {}); }, notFound},
        {"delete folder", [&] { folders.remove("", {}); }, notFound},
        {"crumbs", [&] { folders.fetchCrumbs("f1", {}); }, notFound},
        {"suggested folders", [&] { folders.suggested(true, {}); }, notFound},
        {"suggested folders shorthand", [&] { folders.suggested(); }, notFound},
        {"presentations", [&] { presentations.list(std::nullopt, "", "q", 0, {}); }, notFound},
        {"presentations shorthand", [&] { presentations.list(); }, notFound},
        {"presentation", [&] { presentations.get("", {}); }, notFound},
        {"new presentation", [&] { presentations.create("Deck", std::nullopt, "f1", {}); }, notFound},
        {"presentation update",
         [&] { presentations.update("p1", "t", std::optional<std::optional<std::string>>(), "c", {}); }, notFound},
        {"presentation refile", [&] { presentations.update("p1", std::optional<std::string>()); }, notFound},
        {"presentation important", [&] { presentations.setImportant("p1", false, {}); }, notFound},
        {"domains", [&] { domains.list({}); }, notFound},
        {"domains shorthand", [&] { domains.list(); }, notFound},
        {"add a domain", [&] { domains.add("mix.example.com", {}); }, notFound},
        {"add a domain no platform would take", [&] { domains.add("", {}); }, notFound},
        {"remove a domain", [&] { domains.remove("", {}); }, notFound},
        {"sites", [&] { sites.list({}); }, notFound},
        {"publish", [&] { sites.publish("s1", {}); }, notFound},
        {"unpublish", [&] { sites.unpublish("", {}); }, notFound},
        {"unpublish shorthand", [&] { sites.unpublish("s1"); }, notFound},
        {"games", [&] { games.games({}); }, notFound},
        {"releases", [&] { games.releases("", {}); }, notFound},
        {"posts", [&] { posts.list(KeloPostStatus::draft, 0, -1, {}); }, notFound},
        {"post", [&] { posts.get("", {}); }, notFound},
        {"new post", [&] { posts.create(KeloPostDraft{}, KeloPostAction::postNow, {}); }, notFound},
        {"post update", [&] { posts.update("p1", 3, KeloPostPatch{}, {}); }, notFound},
        {"post submit", [&] { posts.submit("p1", 3, {}); }, notFound},
        {"post approve", [&] { posts.approve("p1", 3, {}); }, notFound},
        {"post reject", [&] { posts.reject("p1", 3, "too loud", {}); }, notFound},
        {"post cancel", [&] { posts.cancel("p1", 0, {}); }, notFound},
        {"post retry", [&] { posts.retry("", 0, {}); }, notFound},
        {"social accounts", [&] { posts.accounts({}); }, notFound},
        {"disconnect", [&] { posts.disconnect("a1", {}); }, notFound},
        {"style catalogue", [&] { styles.styles({}); }, KeloError::rejected(501, "styles_unavailable")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keloErrorOf(c.call), c.expected);
    }
}

/// A back end that offers nothing beyond what every back end must.
class BareBackend final : public KeloBackend {
public:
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
    URL webOrigin() const override { return *URL::parse("https://web.example.test"); }
};

TEST(UnavailableServicesTest, ABackEndThatLeavesAServiceOutHandsOutANewUnavailableOne) {
    const BareBackend backend;
    const auto delivery = backend.delivery();
    ASSERT_NE(dynamic_cast<UnavailableDeliveryService*>(delivery.get()), nullptr);
    EXPECT_NE(backend.delivery(), delivery);
    EXPECT_EQ(keloErrorOf([&] { return delivery->branchRules("a1", "main", {}); }), KeloError::http(404));
    const auto account = backend.account();
    ASSERT_NE(dynamic_cast<UnavailableAccountService*>(account.get()), nullptr);
    EXPECT_EQ(keloErrorOf([&] { return account->profile({}); }), KeloError::http(404));
    const auto folders = backend.folders();
    ASSERT_NE(dynamic_cast<UnavailableFoldersService*>(folders.get()), nullptr);
    EXPECT_EQ(keloErrorOf([&] { return folders->list({}); }), KeloError::http(404));
    const auto presentations = backend.presentations();
    ASSERT_NE(dynamic_cast<UnavailablePresentationsService*>(presentations.get()), nullptr);
    EXPECT_NE(backend.presentations(), presentations);
    EXPECT_EQ(keloErrorOf([&] { return presentations->get("p1", {}); }), KeloError::http(404));
    const auto domains = backend.domains();
    ASSERT_NE(dynamic_cast<UnavailableDomainsService*>(domains.get()), nullptr);
    EXPECT_EQ(keloErrorOf([&] { return domains->list({}); }), KeloError::http(404));
    const auto sites = backend.sites();
    ASSERT_NE(dynamic_cast<UnavailableSitesService*>(sites.get()), nullptr);
    EXPECT_EQ(keloErrorOf([&] { return sites->list({}); }), KeloError::http(404));
    const auto games = backend.gameCatalog();
    ASSERT_NE(dynamic_cast<UnavailableGameCatalogService*>(games.get()), nullptr);
    EXPECT_EQ(keloErrorOf([&] { return games->games({}); }), KeloError::http(404));
    const auto posts = backend.posts();
    ASSERT_NE(dynamic_cast<UnavailablePostsService*>(posts.get()), nullptr);
    EXPECT_NE(backend.posts(), posts);
    EXPECT_EQ(keloErrorOf([&] { return posts->accounts({}); }), KeloError::http(404));
    const auto styles = backend.styles();
    ASSERT_NE(dynamic_cast<UnavailableStylesService*>(styles.get()), nullptr);
    EXPECT_EQ(keloErrorOf([&] { return styles->styles({}); }),
              KeloError::rejected(501, "styles_unavailable"));
}

} // namespace
} // namespace KeloAPIKit
