/*
 * Checks the in-memory back end as one assembled object: the services, gates and event streams
 * handed out by separate getters must act on one shared state and one credential store. Most tests
 * follow the same path: build a back end over the demo seed with backendOver, change something
 * through one getter or through the store itself, and read it back through another. The driving
 * tests further down play the server's part, pushing notifications and events and reading what
 * users sent in. Numbered ids such as "f-101" depend on what was drawn before them, so an added
 * call that draws an id shifts the later ones.
 */
#include "platform/memory/MemoryBackend.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/foundation/MemoryCredentialStore.hpp"
#include "platform/memory/AppColorAccents.hpp"

#include <gtest/gtest.h>
#include <stop_token>

namespace KeloAPIKit {
namespace {

// A store that counts how often it is touched.
class CountingStore : public MemoryCredentialStore {
public:
    // Counts first and then hands over to the base class, so the store still works as a real one.
    // Clearing is not overridden and shows in neither count.
    std::optional<KeloTokens> load() override {
        ++loads;
        return MemoryCredentialStore::load();
    }
    void save(const KeloTokens& tokens) override {
        ++saves;
        MemoryCredentialStore::save(tokens);
    }
    // Plain integers without any locking, read directly by the test, so this store suits
    // single-threaded tests.
    int loads = 0;
    int saves = 0;
};

// The store is shared with the caller: a test that keeps its own pointer can change what the gate
// reads. The parsed URL is dereferenced unchecked, which relies on the literal being valid.
MemoryBackend backendOver(std::shared_ptr<CredentialStore> store) {
    return MemoryBackend(MemorySeed::demo(), std::move(store), *URL::parse("https://halvorne.example"));
}

TEST(MemoryBackendTest, MakingTheBackEndLeavesTheStoreAlone) {
    auto store = std::make_shared<CountingStore>();
    const MemoryBackend backend = backendOver(store);
    EXPECT_EQ(store->loads, 0);
    EXPECT_EQ(store->saves, 0);
    EXPECT_EQ(backend.credentialSaveLog()->value(), std::nullopt);
    EXPECT_EQ(backend.webOrigin().text(), "https://halvorne.example");
}

TEST(MemoryBackendTest, TheGateOpensOnlyWhileAPairIsStored) {
    auto store = std::make_shared<MemoryCredentialStore>();
    const MemoryBackend backend = backendOver(store);
    // EXPECT_THROW looks at the type alone, so the inner catch compares the value and rethrows to
    // let the outer check still see the exception.
    EXPECT_THROW(
        {
            try {
                backend.gate().check();
            } catch (const KeloError& error) {
                EXPECT_EQ(error, KeloError::unauthorized());
                throw;
            }
        },
        KeloError);

    // Any pair opens it, however stale: the gate reads presence, not expiry.
    store->save(KeloTokens{"a", "r", 0});
    EXPECT_NO_THROW(backend.gate().check());

    // Closing again after a successful check shows that the gate reads the store on each call and
    // does not remember its last answer.
    store->clear();
    EXPECT_THROW(backend.gate().check(), KeloError);
}

TEST(MemoryBackendTest, EveryGateOfOneBackEndSharesItsStateAndStore) {
    auto store = std::make_shared<MemoryCredentialStore>();
    const MemoryBackend backend = backendOver(store);
    // The two ids come from two state() calls. Separate copies of the state would both answer
    // "f-101".
    const std::string first = backend.state()->nextId("f");
    EXPECT_EQ(backend.state()->nextId("f"), "f-102");
    EXPECT_EQ(first, "f-101");
    // Taken while the store is empty and checked after the save: a gate that had copied the tokens
    // would still refuse.
    const MemoryGate before = backend.gate();
    store->save(backend.state()->mintTokens());
    EXPECT_NO_THROW(before.check());
}

TEST(MemoryBackendTest, ServicesFromSeparateGettersShareOneStateAndStore) {
    auto store = std::make_shared<MemoryCredentialStore>();
    const MemoryBackend backend = backendOver(store);
    EXPECT_THROW(backend.memoryDomains()->list(), KeloError);

    // Signing in through one temporary service stores the pair that lets the domain, account, site
    // and post services below through.
    backend.auth()->login("maren@halvorne.example", "kelo");
    EXPECT_EQ(backend.auth()->lastCredentialSave(), CredentialSaveResult::saved());
    backend.memoryDomains()->add("mix.halvorne.example");
    EXPECT_EQ(backend.memoryDomains()->list().back().id, "dom-103");
    backend.account()->updateProfile(std::nullopt, "Maren Olsen");
    EXPECT_EQ(backend.auth()->me().displayName, "Maren Olsen");
    EXPECT_EQ(backend.memorySites()->publish("site-2").publicSlug, "launch-page");
    const KeloPostDraft draft{"Mix notes", {}, {}, std::nullopt, std::nullopt};
    const std::string post = backend.posts()->create(draft, KeloPostAction::draft, {}).post.id;
    EXPECT_EQ(backend.posts()->list(KeloPostStatus::draft, 10, 0, {}).posts.at(0).id, post);
    EXPECT_EQ(backend.gameCatalog()->games({}).size(), 1u);

    backend.auth()->signOut();
    EXPECT_THROW(backend.account()->profile(), KeloError);
}

TEST(MemoryBackendTest, AppColoursMapToTheirAccents) {
    // Keys are colour pairs. Both pairs that start with blue share one accent, and a single colour
    // is not a key.
    EXPECT_EQ(appColorAccents().size(), 12u);
    EXPECT_EQ(appColorAccents().at("blue-purple"), "#3b82f6");
    EXPECT_EQ(appColorAccents().at("blue-cyan"), "#3b82f6");
    EXPECT_EQ(appColorAccents().at("orange-yellow"), "#f97316");
    EXPECT_EQ(appColorAccents().find("blue"), appColorAccents().end());
}

} // namespace
} // namespace KeloAPIKit

namespace KeloAPIKit {
namespace {

TEST(MemoryBackendDrivingTest, APushedNotificationComesFirstAndIsAnnouncedWithTheCountsAfterIt) {
    MemoryBackend backend = backendOver(std::make_shared<MemoryCredentialStore>());
    auto stream = backend.state()->openEventStream("ws-a", 3, "d-mini", "macos");
    EXPECT_EQ(backend.lastEventsSince(), 3);
    EXPECT_EQ(backend.lastEventsDevice(), "d-mini");
    EXPECT_EQ(backend.lastEventsPlatform(), "macos");

    const KeloNotification pushed{"n-x", "mention", "Ilse mentioned you", std::nullopt, std::nullopt, false, "now"};
    // The order of these three calls fixes the frames below: the notification gets number 1 and
    // the change number 2, while the resync takes no number of its own and carries the latest, 2.
    backend.pushNotification(pushed);
    backend.emitEvent("doc.updated", "doc", "doc-1", std::nullopt, JSONValue::object({{"title", "Pricing v5"}}));
    backend.broadcastResync("reload");

    const std::string workspace = backend.state()->activeWorkspaceId();
    (void)stream.next(std::stop_token{}); // hello
    EXPECT_EQ(stream.next(std::stop_token{}),
              (EventsFrame{EventsNotification{1, "notification.created", "n-x", pushed, 2, {{workspace, 2}}}}));
    EXPECT_EQ(stream.next(std::stop_token{}),
              (EventsFrame{EventsChange{2, "doc.updated", "doc", "doc-1", std::nullopt,
                                        JSONValue::object({{"title", "Pricing v5"}})}}));
    EXPECT_EQ(stream.next(std::stop_token{}), (EventsFrame{EventsResync{"reload", 2}}));
    backend.state()->withSeed([&](const MemorySeed& seed) { EXPECT_EQ(seed.notifications.front(), pushed); });
    EXPECT_TRUE(backend.appBranches().empty());
}

TEST(MemoryBackendDrivingTest, SupportRequestsTakenInAreReadNewestFirst) {
    MemoryBackend backend = backendOver(std::make_shared<MemoryCredentialStore>());
    // An expiry of 0 is enough here, because the gate asks whether a pair is present.
    backend.credentials()->save(KeloTokens{"access", "refresh", 0});
    EXPECT_TRUE(backend.supportRequests().empty());
    const auto account = backend.account();
    account->submitSupportRequest("Dropouts", "technical", "It stops.");
    const auto answered = account->submitSupportRequest("Invoice", "account", "Which one?");
    ASSERT_EQ(backend.supportRequests().size(), 2u);
    // Submitting answers with the whole list, newest first, so the second answer must equal what
    // the back end reports.
    EXPECT_EQ(backend.supportRequests(), answered);
    EXPECT_EQ(backend.supportRequests().front().subject, "Invoice");
}

} // namespace
} // namespace KeloAPIKit
