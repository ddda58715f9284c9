/*
 * Covers the in-memory apps service: listing, code browsing, branches and commits, pull requests,
 * site documents, identity, repositories and styles. Each test starts from the demo seed,
 * sometimes edited, calls the service and then reads the result back through other calls or
 * straight from the seed. Much of the behaviour hangs on the site document, which is made on first
 * use: identity and style changes write into its header, and creating a repository copies it into
 * the code. Version numbers and the presence of that document therefore depend on which calls ran
 * earlier in a test.
 */
#include "platform/memory/MemoryAppsService.hpp"

#include "platform/memory/AppIntakeText.hpp"
#include "platform/memory/SiteDocText.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryBackendFixture.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <regex>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::MemoryBackendFixture;

// The inherited constructors take an edited seed and, as a second argument, whether a credential
// pair is stored.
struct AppsFixture : MemoryBackendFixture {
    using MemoryBackendFixture::MemoryBackendFixture;
    std::shared_ptr<MemoryAppsService> apps = backend.memoryApps();

    // Reads the seed directly. Asking the service through siteDoc would create the document whose
    // absence a test wants to see.
    std::optional<DocDetail> doc(const std::string& id) const {
        for (const DocDetail& stored : seed().docs) {
            if (stored.id == id) return stored;
        }
        return std::nullopt;
    }
};

// The beach report's prepared site with one more header line.
MemorySeed seedWithBeachHeaderLine(const std::string& line) {
    MemorySeed seed = MemorySeed::demo();
    std::string& site = seed.appSites.at("a-3");
    // "theme: light" and its line break are 13 characters, so the new line lands right after that
    // header line. The demo text has to contain it for the position to be right.
    site.insert(site.find("theme: light\n") + 13, line + "\n");
    return seed;
}

std::vector<std::string> idsOf(const std::vector<KeloApp>& apps) {
    std::vector<std::string> ids;
    for (const KeloApp& app : apps) ids.push_back(app.id);
    return ids;
}

TEST(MemoryAppsServiceTest, NothingAnswersWithoutAStoredPair) {
    // The second argument leaves the backend without a stored pair.
    AppsFixture fixture(MemorySeed::demo(), false);
    const std::function<void()> calls[] = {
        [&] { fixture.apps->list(AppListOrder::name); },
        [&] { fixture.apps->get("a-1"); },
        [&] { fixture.apps->codeTree("a-1", std::nullopt, ""); },
        [&] { fixture.apps->codeBlob("a-1", std::nullopt, "README.md"); },
        [&] { fixture.apps->codeSummary("a-1"); },
        [&] { fixture.apps->pullRequests("a-3", AppPRState::all); },
        [&] { fixture.apps->createBranch("a-1", "x", std::nullopt); },
        [&] { fixture.apps->commit("a-1", "main", "m", {{"a", "b"}}); },
        [&] { fixture.apps->intake("a booking app"); },
        [&] { fixture.apps->siteDoc("a-1"); },
        [&] { fixture.apps->updateIdentity("a-1", "star", std::nullopt, std::nullopt); },
        [&] { fixture.apps->createRepo("a-4"); },
        [&] { fixture.apps->createSite(AppIntake{"", "Shop", "", "blue-cyan", "apps"}); },
        [&] { fixture.apps->style("a-1"); },
        [&] { fixture.apps->updateStyle("a-1", "comic"); },
    };
    for (const auto& call : calls) EXPECT_EQ(keloErrorOf(call), KeloError::unauthorized());
    // No branch, app or document may appear, although several of these calls would create one if
    // the pair were present.
    EXPECT_FALSE(fixture.backend.appBranches().contains("a-1"));
    EXPECT_EQ(fixture.seed().apps, MemorySeed::demo().apps);
    EXPECT_EQ(fixture.seed().docs, MemorySeed::demo().docs);
}

TEST(MemoryAppsServiceTest, ListsByCreationOrName) {
    MemorySeed seed = MemorySeed::demo();
    seed.apps.at(1).createdAt = seed.apps.at(2).createdAt; // equal keys keep seed order
    seed.apps.at(0).name = "Zed";                           // upper case sorts before lower case
    AppsFixture fixture(seed);
    EXPECT_EQ(idsOf(fixture.apps->list(AppListOrder::created)), (std::vector<std::string>{"a-2", "a-3", "a-1", "a-4"}));
    // Names compare by character code, so "Zed" comes first. With letter case ignored it would be
    // third, just before the app a-4.
    EXPECT_EQ(idsOf(fixture.apps->list(AppListOrder::name)), (std::vector<std::string>{"a-1", "a-3", "a-2", "a-4"}));
}

TEST(MemoryAppsServiceTest, GetFillsTheRepositoryFactsOpenPullRequestsAndDeployments) {
    MemorySeed seed = MemorySeed::demo();
    seed.apps.at(2).deployments = std::vector<AppDeployment>{{"dep-seeded", {}, "v1", "succeeded", {}, {}, "then", {}}};
    AppsFixture fixture(seed);
    // Deployments made while running are kept apart from the seeded ones. The answer puts the
    // running ones first, so "deploy-150" comes before "dep-seeded".
    fixture.backend.state()->withRuntime([](MemoryState::Runtime& runtime) {
        runtime.deployments["a-3"] = {{"deploy-150", {}, "mem-sha-", "queued", {}, {}, "now", {}}};
    });

    // A slug finds the app as well as its id does.
    const KeloApp report = fixture.apps->get("beach-report");
    EXPECT_EQ(report.id, "a-3");
    EXPECT_EQ(report.repoFullName, "halvorne/beach-report");
    EXPECT_EQ(report.defaultBranch, "main");
    // The seed also has the merged pull request 9 for this app, but get returns just the open one.
    ASSERT_EQ(report.prs.size(), 1U);
    EXPECT_EQ(report.prs.front().prNumber, 12);
    ASSERT_EQ(report.deployments.size(), 2U);
    EXPECT_EQ(report.deployments[0].id, "deploy-150");
    EXPECT_EQ(report.deployments[1].id, "dep-seeded");

    // Without a repository the full name is absent, while the default branch is an empty string
    // rather than an absent value.
    const KeloApp notes = fixture.apps->get("a-4");
    EXPECT_EQ(notes.repoFullName, std::nullopt);
    EXPECT_EQ(notes.defaultBranch, "");
    EXPECT_EQ(keloErrorOf([&] { fixture.apps->get("a-9"); }), KeloError::rejected(404, "not_found"));
}

TEST(MemoryAppsServiceTest, TreesListFoldersThenFilesByName) {
    AppsFixture fixture;
    const CodeTree root = fixture.apps->codeTree("art-show-portal", std::nullopt, "");
    EXPECT_EQ(root.ref, "main");
    EXPECT_EQ(root.path, "");
    // Folders come first and have no size. Among the files, capitals sort before small letters,
    // which puts README.md ahead of kelocontext.json.
    EXPECT_EQ(root.entries, (std::vector<CodeTreeEntry>{{"site", "site", "dir", std::nullopt},
                                                        {"README.md", "README.md", "file", 40},
                                                        {"kelocontext.json", "kelocontext.json", "file", 62}}));

    // An empty ref is the default branch.
    EXPECT_EQ(fixture.apps->codeTree("a-1", "", ""), root);
    EXPECT_EQ(fixture.apps->codeTree("a-1", ""), root);

    // Slashes at both ends of the path are dropped. A branch nobody made is no error: its name
    // comes back as the ref and the seeded code is shown.
    const CodeTree site = fixture.apps->codeTree("a-1", "never-made", "/site/");
    EXPECT_EQ(site.ref, "never-made");
    EXPECT_EQ(site.path, "site");
    EXPECT_EQ(site.entries, (std::vector<CodeTreeEntry>{{"pages", "site/pages", "dir", std::nullopt},
                                                        {"index.kelo", "site/index.kelo", "file", 47}}));

    struct Refusal {
        const char* name;
        const char* app;
        const char* path;
        KeloError error;
    };
    // An app that exists but has no repository gets an error of its own, so a caller can tell it
    // from an unknown app or path.
    const Refusal refusals[] = {
        {"a file is no folder", "a-1", "README.md", KeloError::rejected(404, "not_found")},
        {"a missing folder", "a-1", "docs", KeloError::rejected(404, "not_found")},
        {"no repository", "a-4", "", KeloError::rejected(404, "repo_not_provisioned")},
        {"no app", "nope", "", KeloError::rejected(404, "not_found")},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(keloErrorOf([&] { fixture.apps->codeTree(r.app, std::nullopt, r.path); }), r.error);
    }
}

TEST(MemoryAppsServiceTest, BlobsCarryTheirSizeAndLanguage) {
    MemorySeed seed = MemorySeed::demo();
    // The size counts UTF-8 bytes: this text has 8 characters, two of them two bytes long, which
    // makes 10. The language is found from the ending whatever its letter case, so ".MD" is
    // markdown.
    seed.appCode["a-2"]["docs/notes.MD"] = "Ünïcode\n";
    seed.appCode["a-2"]["Makefile"] = "all:\n";
    AppsFixture fixture(seed);
    EXPECT_EQ(fixture.apps->codeBlob("a-2", std::nullopt, "/docs/notes.MD"),
              (CodeBlob{"docs/notes.MD", 10, false, false, "Ünïcode\n", "markdown"}));
    EXPECT_EQ(fixture.apps->codeBlob("a-2", "main", "Makefile").language, "");
    // The path is empty once its slashes are dropped, which gives path_required rather than
    // not_found.
    EXPECT_EQ(keloErrorOf([&] { fixture.apps->codeBlob("a-2", std::nullopt, "//"); }),
              KeloError::rejected(400, "path_required"));
    EXPECT_EQ(keloErrorOf([&] { fixture.apps->codeBlob("a-2", std::nullopt, "docs"); }),
              KeloError::rejected(404, "not_found"));
}

TEST(MemoryAppsServiceTest, BranchesAndCommitsMakeTheSummary) {
    AppsFixture fixture;
    EXPECT_EQ(fixture.apps->codeSummary("a-2"),
              (CodeSummary{"halvorne/my-repair-app", "main", {"main", "develop"}, {"main"}, true}));

    // The name keeps its trailing space; blanks matter only when nothing else is left. A branch
    // without commits has the root id "mem-root-a-2" as its head.
    EXPECT_EQ(fixture.apps->createBranch("a-2", "feature ", std::nullopt), (CodeBranch{"feature ", "mem-root-a-2", true}));
    // Committing to a branch that does not exist makes it, and an empty message is accepted.
    const CodeCommit commit = fixture.apps->commit("a-2", "fix/typo", "", {{"README.md", "# Repairs\n"}});
    EXPECT_EQ(commit, (CodeCommit{"mem-sha-101", "fix/typo"}));
    // The branch is already there from the commit, so it comes back with created false and its own
    // head. The source branch given here has no effect.
    EXPECT_EQ(fixture.apps->createBranch("a-2", "fix/typo", "feature "), (CodeBranch{"fix/typo", "mem-sha-101", false}));
    // "develop" is listed by the seed but has not been made through the service, so this counts as
    // created. The summary below still lists it once.
    EXPECT_EQ(fixture.apps->createBranch("a-2", "develop", std::nullopt).created, true);
    EXPECT_EQ(fixture.apps->codeSummary("my-repair-app").branches,
              (std::vector<std::string>{"main", "develop", "feature ", "fix/typo"}));
    // A commit is seen on its own branch only: main keeps the seeded text while "fix/typo" shows
    // the new one.
    EXPECT_EQ(fixture.apps->codeBlob("a-2", std::nullopt, "README.md").text, "# my-repair-app\n");
    EXPECT_EQ(fixture.apps->codeBlob("a-2", "fix/typo", "README.md").text, "# Repairs\n");

    struct Refusal {
        const char* name;
        std::function<void()> call;
        KeloError error;
    };
    // The last row also has an empty branch and no files, so its error shows that the repository
    // is checked before either of them.
    const Refusal refusals[] = {
        {"blank branch name", [&] { fixture.apps->createBranch("a-2", " \t", std::nullopt); },
         KeloError::rejected(400, "name_required")},
        {"no branch", [&] { fixture.apps->commit("a-2", "", "m", {{"a", "b"}}); },
         KeloError::rejected(400, "branch_required")},
        {"no files", [&] { fixture.apps->commit("a-2", "main", "m", {}); }, KeloError::rejected(400, "files_required")},
        {"repository first", [&] { fixture.apps->commit("a-4", "", "m", {}); },
         KeloError::rejected(404, "repo_not_provisioned")},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(keloErrorOf(r.call), r.error);
    }
}

TEST(MemoryAppsServiceTest, PullRequestsFilterByState) {
    AppsFixture fixture;
    // Returns the numbers in the order the service gives them. Passing nullopt means open pull
    // requests, not all of them.
    const auto numbers = [&](std::optional<AppPRState> state) {
        std::vector<std::int64_t> found;
        for (const AppPR& pr : fixture.apps->pullRequests("a-3", state)) found.push_back(pr.prNumber);
        return found;
    };
    EXPECT_EQ(numbers(std::nullopt), (std::vector<std::int64_t>{12}));
    EXPECT_EQ(numbers(AppPRState::merged), (std::vector<std::int64_t>{9}));
    // A merged pull request does not count as closed, so 9 is left out here.
    EXPECT_EQ(numbers(AppPRState::closed), (std::vector<std::int64_t>{}));
    EXPECT_EQ(numbers(AppPRState::all), (std::vector<std::int64_t>{12, 9}));
    // An app without a repository still lists (no) pull requests.
    EXPECT_TRUE(fixture.apps->pullRequests("a-4", AppPRState::all).empty());
}

TEST(MemoryAppsServiceTest, IntakeReadsTrimmedText) {
    AppsFixture fixture;
    // The expected value comes from the same parser fed with trimmed text, so this pins the
    // trimming and not the parser's rules.
    EXPECT_EQ(fixture.apps->intake("\n  a booking app called \"Paws & Claws\", in teal \t"),
              AppIntakeText::parseAppIntake("a booking app called \"Paws & Claws\", in teal"));
    // Wide and non-breaking spaces count as blank here, along with line breaks. Identity and title
    // values are trimmed more narrowly, as a later test shows.
    for (const char* blank : {" \n\t", "\u00A0\u3000", "\u2003\n\u202F"}) {
        SCOPED_TRACE(blank);
        EXPECT_EQ(keloErrorOf([&] { fixture.apps->intake(blank); }), KeloError::rejected(400, "text_required"));
    }
}

TEST(MemoryAppsServiceTest, SiteDocumentsAreMadeOnFirstUse) {
    AppsFixture fixture;
    const std::size_t docsBefore = fixture.seed().docs.size();
    const AppSiteDoc art = fixture.apps->siteDoc("art-show-portal");
    // This app has no display name, so its slug serves as the title in the template.
    const std::string template1 = SiteDocText::siteDocTemplate("art-show-portal", "Gallery submissions", "#3b82f6");
    EXPECT_EQ(art.appId, "a-1");
    EXPECT_EQ(art.webDocId, "site-a-1");
    EXPECT_EQ(art.siteId, "site-row-a-1");
    EXPECT_EQ(art.version, 1);
    EXPECT_EQ(art.title, "art-show-portal");
    EXPECT_EQ(art.content, template1);
    EXPECT_EQ(art.routes, (std::vector<std::string>{"/"}));
    EXPECT_EQ(art.blocks, SiteDocText::pageRoutes(template1).blocks);
    EXPECT_TRUE(art.repoProvisioned);
    EXPECT_FALSE(art.accentLocked);
    EXPECT_EQ(art.styleKey, std::nullopt);
    EXPECT_FALSE(art.styleLocked);

    // The new document goes to the front of the list. Its id is "site-" followed by the app's id,
    // which is also how a later call finds it.
    const DocDetail stored = fixture.seed().docs.front();
    EXPECT_EQ(stored.id, "site-a-1");
    EXPECT_EQ(stored.slug, "art-show-portal-site");
    EXPECT_EQ(stored.scope, "workspace");
    EXPECT_EQ(stored.updatedAt, "2026-07-23 06:41");
    EXPECT_EQ(stored.folderId, std::nullopt);
    // Making the site also links it to the app's row and records version 1 in the document
    // history.
    EXPECT_EQ(fixture.apps->get("a-1").webDocId, "site-a-1");
    EXPECT_EQ(fixture.backend.docs()->versions("site-a-1", {}).current, 1);

    // Made once: the second read answers the same document.
    EXPECT_EQ(fixture.apps->siteDoc("a-1"), art);
    EXPECT_EQ(fixture.seed().docs.size(), docsBefore + 1);

    // The display name titles it, the colour gives the accent, and a prepared text wins.
    const AppSiteDoc repair = fixture.apps->siteDoc("a-2");
    EXPECT_EQ(repair.title, "My Repair App");
    EXPECT_EQ(repair.content, SiteDocText::siteDocTemplate("My Repair App", "A Halvorne app.", "#f97316"));
    const AppSiteDoc beach = fixture.apps->siteDoc("a-3");
    EXPECT_EQ(beach.content, MemorySeed::demo().appSites.at("a-3"));
    // The routes are read from the prepared text, which has a second page, whereas the template
    // above gave just "/".
    EXPECT_EQ(beach.routes, (std::vector<std::string>{"/", "/about"}));
    EXPECT_EQ(keloErrorOf([&] { fixture.apps->siteDoc("a-9"); }), KeloError::rejected(404, "not_found"));
}

TEST(MemoryAppsServiceTest, AnExistingSiteDocumentIsTakenAsItIs) {
    MemorySeed seed = MemorySeed::demo();
    DocDetail existing;
    existing.id = "site-a-1";
    existing.title = "Art show";
    // The style and both locks come from these header lines, not from the app's row.
    existing.content = "::site\nstyle: comic\nstyle-locked: true\naccent-locked: true\n::";
    seed.docs.push_back(existing);
    AppsFixture fixture(seed);
    const AppSiteDoc site = fixture.apps->siteDoc("a-1");
    EXPECT_EQ(site.content, existing.content);
    EXPECT_EQ(site.title, "Art show");
    EXPECT_EQ(site.styleKey, "comic");
    EXPECT_TRUE(site.styleLocked);
    EXPECT_TRUE(site.accentLocked);
    // Found, not made: the app's missing web document stays missing.
    EXPECT_EQ(fixture.apps->get("a-1").webDocId, std::nullopt);
}

TEST(MemoryAppsServiceTest, IdentityChangesFollowIntoTheSiteAccent) {
    // siteMade tells whether the site document exists after the call, which is a separate matter
    // from whether the call changed its text.
    struct Case {
        const char* name;
        MemorySeed seed;
        std::string app;
        std::optional<std::string> icon, color, title;
        AppIdentityResult result;
        bool siteMade;
    };
    // The beach app has a prepared text but no document yet. Giving it a colour makes the document
    // as version 1, and a changed accent then becomes version 2. If the accent is already the
    // same, or locked, the document is made but stays as it was, while the app's row still takes
    // the colour. A blank colour counts as not given, so no document is made.
    const Case cases[] = {
        {"a prepared site takes the new accent", MemorySeed::demo(), "a-3", std::nullopt, " teal-green\t", std::nullopt,
         {"a-3", "beach-report", "waves", "teal-green", "Beach Report", true, 2}, true},
        {"an app without a site gets none", MemorySeed::demo(), "a-1", "palette", "red-pink", " Art Show ",
         {"a-1", "art-show-portal", "palette", "red-pink", "Art Show", false, std::nullopt}, false},
        {"the accent it already has", MemorySeed::demo(), "a-3", std::nullopt, "blue-purple", std::nullopt,
         {"a-3", "beach-report", "waves", "blue-purple", "Beach Report", false, std::nullopt}, true},
        {"a locked accent", seedWithBeachHeaderLine("accent-locked: true"), "a-3", std::nullopt, "red-pink",
         std::nullopt, {"a-3", "beach-report", "waves", "red-pink", "Beach Report", false, std::nullopt}, true},
        {"no colour leaves the site alone", MemorySeed::demo(), "a-3", "sun", "  ", std::nullopt,
         {"a-3", "beach-report", "sun", "blue", "Beach Report", false, std::nullopt}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppsFixture fixture(c.seed);
        EXPECT_EQ(fixture.apps->updateIdentity(c.app, c.icon, c.color, c.title), c.result);
        const KeloApp app = fixture.apps->get(c.app);
        EXPECT_EQ(app.icon, c.result.icon);
        EXPECT_EQ(app.color, c.result.color);
        EXPECT_EQ(app.displayName, c.result.displayName);
        // Looked up with doc because siteDoc would make the document and hide the difference.
        const auto site = fixture.doc("site-" + c.app);
        EXPECT_EQ(site.has_value(), c.siteMade);
        // Only the teal-green case expects an update, so one fixed accent is enough. The line
        // breaks around it make sure that a whole header line matches.
        if (c.result.siteUpdated) {
            EXPECT_NE(site->content.find("\naccent: #14b8a6\n"), std::string::npos);
            EXPECT_EQ(fixture.apps->siteDoc(c.app).version, 2);
        }
    }

    // Once the app has its site, a new colour reaches it.
    AppsFixture fixture;
    // This call makes the site. Without it the colour change would leave the app with no site, as
    // in the second case above.
    fixture.apps->siteDoc("a-1");
    const AppIdentityResult updated = fixture.apps->updateIdentity("a-1", std::nullopt, "red-pink", std::nullopt);
    EXPECT_TRUE(updated.siteUpdated);
    EXPECT_NE(fixture.apps->siteDoc("a-1").content.find("\naccent: #ef4444\n"), std::string::npos);

    struct Refusal {
        const char* name;
        std::string app;
        std::optional<std::string> icon, color, title;
        KeloError error;
    };
    // Trimming here takes spaces and tabs but not line breaks, so "\n" counts as a given colour
    // and fails as an unknown one. Unlike get or siteDoc, this call finds an app by id alone, so a
    // slug gives not_found.
    const Refusal refusals[] = {
        {"nothing but blanks", "a-1", " ", "\t", " \t ", KeloError::rejected(400, "nothing_to_set")},
        {"a line break is a colour given", "a-1", std::nullopt, "\n", std::nullopt,
         KeloError::rejected(400, "invalid_identity")},
        {"a colour in the wrong case", "a-1", std::nullopt, "Blue-Cyan", std::nullopt,
         KeloError::rejected(400, "invalid_identity")},
        {"a slug is no id", "my-repair-app", "star", std::nullopt, std::nullopt, KeloError::rejected(404, "not_found")},
        {"no such app", "a-9", "star", std::nullopt, std::nullopt, KeloError::rejected(404, "not_found")},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        // The fixture already holds the change made above, so each refusal is compared with a
        // snapshot taken just before it and not with the demo seed.
        const MemorySeed before = fixture.seed();
        EXPECT_EQ(keloErrorOf([&] { fixture.apps->updateIdentity(r.app, r.icon, r.color, r.title); }), r.error);
        EXPECT_EQ(fixture.seed().apps, before.apps);
        EXPECT_EQ(fixture.seed().docs, before.docs);
    }
}

TEST(MemoryAppsServiceTest, ARepositoryIsProvisionedOnceAndTakesTheSiteEveryTime) {
    AppsFixture fixture;
    const AppRepoCreated created = fixture.apps->createRepo("zephyr-notes");
    EXPECT_EQ(created.appId, "a-4");
    EXPECT_EQ(created.status, "created");
    EXPECT_TRUE(created.repoProvisioned);
    EXPECT_EQ(created.cloneUrl, "https://kelo.app/code/zephyr-notes.git");
    // Stops the test here if the value is missing, since the next line reads it. The pattern
    // allows a second hyphen because the number after "mem-" may be negative.
    ASSERT_TRUE(created.exportSha.has_value());
    EXPECT_TRUE(std::regex_match(*created.exportSha, std::regex("mem--?[0-9a-f]{1,16}"))) << *created.exportSha;

    // The document and the exported file must hold the same text, which shows that creating the
    // repository used this site and not a separate template.
    const std::string site = fixture.apps->siteDoc("a-4").content;
    EXPECT_EQ(fixture.apps->codeBlob("a-4", std::nullopt, "README.md").text, "# zephyr-notes\n");
    EXPECT_EQ(fixture.apps->codeBlob("a-4", std::nullopt, "site/index.kelo").text, site);
    EXPECT_EQ(fixture.apps->get("a-4").repoFullName, "halvorne/zephyr-notes");
    // A second call answers "exists" and gives no export id.
    EXPECT_EQ(fixture.apps->createRepo("a-4"),
              (AppRepoCreated{"a-4", "exists", true, "https://kelo.app/code/zephyr-notes.git", std::nullopt}));

    // An app with code keeps its files; only the site file is written again.
    const AppRepoCreated repair = fixture.apps->createRepo("a-2");
    EXPECT_EQ(repair.status, "exists");
    EXPECT_EQ(repair.cloneUrl, "https://kelo.app/code/my-repair-app.git");
    const CodeTree root = fixture.apps->codeTree("a-2", std::nullopt, "");
    // The two entries are README.md and the site folder, so the export added one file and
    // disturbed nothing else.
    EXPECT_EQ(root.entries.size(), 2U);
    EXPECT_EQ(fixture.apps->codeBlob("a-2", std::nullopt, "README.md").text, "# my-repair-app\n");
    EXPECT_EQ(fixture.apps->codeBlob("a-2", std::nullopt, "site/index.kelo").text, fixture.apps->siteDoc("a-2").content);
    EXPECT_EQ(keloErrorOf([&] { fixture.apps->createRepo("a-9"); }), KeloError::rejected(404, "not_found"));
}

TEST(MemoryAppsServiceTest, NewSitesMakeAnAppUnlessTheSlugIsTaken) {
    AppsFixture fixture;
    // With an empty slug the service derives one from the trimmed title. The expected slug comes
    // from the same helper, so this test does not fix the slug rules themselves.
    const AppIntake intake{"", "  Paws & Claws ", "Grooming by appointment", "teal-green", "pets"};
    const AppSiteCreated made = fixture.apps->createSite(intake);
    const std::string slug = AppIntakeText::appSlug("Paws & Claws");
    EXPECT_EQ(made, (AppSiteCreated{"a-5", slug, "Paws & Claws", "site-a-5", "site-row-a-5", 1, "landing-v1",
                                    std::nullopt, true, false, {}}));

    const KeloApp app = fixture.apps->get("a-5");
    EXPECT_EQ(app.slug, slug);
    EXPECT_EQ(app.description, "Grooming by appointment");
    EXPECT_EQ(app.displayName, "Paws & Claws");
    EXPECT_EQ(app.color, "teal-green");
    EXPECT_EQ(app.icon, "pets");
    EXPECT_EQ(app.targets, (std::vector<std::string>{"web"}));
    EXPECT_FALSE(app.repoProvisioned);
    EXPECT_EQ(app.webDocId, "site-a-5");
    // The creation time comes from the run, so only its shape can be checked: UTC to the second.
    EXPECT_TRUE(std::regex_match(app.createdAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << app.createdAt;
    EXPECT_EQ(fixture.apps->siteDoc("a-5").content,
              SiteDocText::siteDocTemplate("Paws & Claws", "Grooming by appointment", "#14b8a6"));
    // Creating a site does not provision a repository, so reading the code is refused until
    // createRepo is called.
    EXPECT_EQ(keloErrorOf([&] { fixture.apps->codeSummary("a-5"); }), KeloError::rejected(404, "repo_not_provisioned"));

    // A taken slug answers that app's site, whatever else the intake says; the template is echoed.
    fixture.apps->updateIdentity("a-3", std::nullopt, "red-pink", std::nullopt);
    // The title comes from the existing app and not from "Other". The version is 2 because the
    // colour change above made the site and then rewrote its accent. The empty template replaces
    // the default "landing-v1" in the answer.
    const AppSiteCreated taken =
        fixture.apps->createSite(AppIntake{"beach-report", "Other", "", "mint-teal", "apps"}, std::string());
    EXPECT_EQ(taken, (AppSiteCreated{"a-3", "beach-report", "Beach Report", "site-a-3", "site-row-a-3", 2, "",
                                     std::nullopt, false, false, {}}));
    EXPECT_EQ(fixture.apps->createSite(AppIntake{"art-show-portal", "Art", "", "blue-cyan", "apps"}).title,
              "art-show-portal");
    // Four seeded apps and the one made above; the two taken slugs added none.
    EXPECT_EQ(fixture.apps->list().size(), 5U);

    struct Refusal {
        const char* name;
        AppIntake intake;
    };
    // "blue" is refused although the seeded beach app has that colour, so a colour found on a row
    // is not necessarily one an intake may give.
    const Refusal refusals[] = {
        {"a blank title", {"shop", " \t", "", "blue-cyan", "apps"}},
        {"a colour that is no app colour", {"shop", "Shop", "", "blue", "apps"}},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(keloErrorOf([&] { fixture.apps->createSite(r.intake); }), KeloError::rejected(400, "create_failed"));
    }
    EXPECT_EQ(fixture.apps->list().size(), 5U);
}

TEST(MemoryAppsServiceTest, ValuesLoseOnlySpacesAndTabsAtTheirEnds) {
    AppsFixture fixture;
    // A line break is not trimmed, so it counts as a title and is stored as it is. The intake text
    // above loses its line breaks because it is trimmed by a wider rule.
    const AppIdentityResult titled = fixture.apps->updateIdentity("a-1", std::nullopt, std::nullopt, "\n");
    EXPECT_EQ(titled.displayName, "\n");
    EXPECT_EQ(fixture.apps->get("a-1").displayName, "\n");
    EXPECT_EQ(fixture.apps->updateIdentity("a-1", "\tstar ", std::nullopt, std::nullopt).icon, "star");

    // The leading tab and the trailing space go, and trimming stops at the line breaks, leaving
    // "\nLines\n".
    const AppSiteCreated made = fixture.apps->createSite(AppIntake{"lines", "\t\nLines\n ", "", "blue-cyan", "apps"});
    EXPECT_TRUE(made.created);
    EXPECT_EQ(made.title, "\nLines\n");
}

TEST(MemoryAppsServiceTest, ANewAppTakesTheNextNumberNoAppHolds) {
    MemorySeed seed = MemorySeed::demo();
    // The test needs exactly four apps: one more than the count is 5, the very id given to an
    // existing app on the next line.
    ASSERT_EQ(seed.apps.size(), 4U);
    seed.apps[1].id = "a-5"; // an id edited in the seed: the count alone would give it again
    AppsFixture fixture(std::move(seed));
    const AppSiteCreated made = fixture.apps->createSite(AppIntake{"", "Paws", "", "teal-green", "pets"});
    EXPECT_EQ(made.appId, "a-6");
    EXPECT_EQ(made.webDocId, "site-a-6");
    EXPECT_EQ(fixture.apps->get("a-6").slug, made.name);
    // The app that already held a-5 keeps its slug and is not linked to the new site.
    EXPECT_EQ(fixture.apps->get("a-5").slug, "my-repair-app");
    EXPECT_NE(fixture.apps->get("a-5").webDocId, "site-a-6");

    // There are now five apps, so the count would suggest a-6, which was just taken; the next free
    // number is 7.
    EXPECT_EQ(fixture.apps->createSite(AppIntake{"", "Claws", "", "teal-green", "pets"}).appId, "a-7");
}

TEST(MemoryAppsServiceTest, StylesComeFromTheSiteThenTheRowThenTheDefault) {
    AppsFixture fixture;
    // The fourth value names where the style came from: "default", "row" or "doc". Nothing has
    // been set yet, so both the style and the palette are "kelo".
    EXPECT_EQ(fixture.apps->style("art-show-portal"), (AppStyle{"a-1", "kelo", "kelo", "default", false, 1}));

    // A palette alone stores a row with the default style and leaves the site's text alone.
    EXPECT_EQ(fixture.apps->updateStyle("a-1", std::nullopt, " ocean "),
              (AppStyleResult{"a-1", "kelo", "ocean", false, std::nullopt}));
    EXPECT_EQ(fixture.apps->style("a-1"), (AppStyle{"a-1", "kelo", "ocean", "row", false, 1}));

    // The palette left out here stays "ocean" from the earlier call. The style is written into the
    // site's text, which records version 2.
    EXPECT_EQ(fixture.apps->updateStyle("a-1", "studio", std::nullopt),
              (AppStyleResult{"a-1", "studio", "ocean", true, 2}));
    // The style now comes from the site, while the palette still comes from the row.
    EXPECT_EQ(fixture.apps->style("a-1"), (AppStyle{"a-1", "studio", "ocean", "doc", false, 2}));
    // The style line goes directly below the accent line in the header.
    EXPECT_NE(fixture.apps->siteDoc("a-1").content.find("\naccent: #3b82f6\nstyle: studio\n"), std::string::npos);
    // The same style again changes no text and records no version.
    EXPECT_EQ(fixture.apps->updateStyle("a-1", "studio", "forest"),
              (AppStyleResult{"a-1", "studio", "forest", false, std::nullopt}));
}

TEST(MemoryAppsServiceTest, StyleUpdatesRefuseInTheirOrder) {
    struct Case {
        const char* name;
        std::string app;
        std::optional<std::string> style, palette;
        KeloError error;
        bool siteMade;
    };
    // The rows follow the order of checks: something given, then the app, then the catalogue, then
    // the lock. The lock is written in the site's text, so the document has to be made before it
    // can be read, and it remains even though the update is refused.
    const Case cases[] = {
        {"nothing given comes first", "a-9", " ", std::nullopt, KeloError::rejected(400, "nothing_to_set"), false},
        {"then the app", "a-9", "nope", std::nullopt, KeloError::rejected(404, "not_found"), false},
        {"a style not in the catalogue", "a-3", "Comic", std::nullopt, KeloError::rejected(400, "invalid_style"), false},
        {"an unknown palette", "a-3", "comic", "sepia", KeloError::rejected(400, "invalid_style"), false},
        {"a locked site, after making it", "a-3", "comic", "ocean", KeloError::rejected(409, "style_locked"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a locked site, so the earlier errors also show that their checks
        // come before the lock.
        AppsFixture fixture(seedWithBeachHeaderLine("style-locked: true"));
        EXPECT_EQ(keloErrorOf([&] { fixture.apps->updateStyle(c.app, c.style, c.palette); }), c.error);
        EXPECT_EQ(fixture.doc("site-a-3").has_value(), c.siteMade);
        // No row is stored, not even for the valid palette sent along with the locked style.
        EXPECT_TRUE(fixture.seed().appStyleRows.empty());
    }
    // A locked site still takes a palette.
    AppsFixture fixture(seedWithBeachHeaderLine("style-locked: true"));
    // The lock guards the style in the site's text, and a palette is kept in the row. The version
    // therefore stays at 1, and the style that follows is still reported as locked.
    EXPECT_EQ(fixture.apps->updateStyle("a-3", std::nullopt, "amber"),
              (AppStyleResult{"a-3", "kelo", "amber", false, std::nullopt}));
    EXPECT_EQ(fixture.apps->style("a-3"), (AppStyle{"a-3", "kelo", "amber", "row", true, 1}));
}

} // namespace
} // namespace KeloAPIKit
