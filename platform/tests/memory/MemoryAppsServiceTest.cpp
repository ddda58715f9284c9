#include "platform/memory/MemoryAppsService.hpp"

#include "platform/memory/AppIntakeText.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryBackendFixture.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::MemoryBackendFixture;

struct AppsFixture : MemoryBackendFixture {
    using MemoryBackendFixture::MemoryBackendFixture;
    std::shared_ptr<MemoryAppsService> apps = backend.memoryApps();
};

std::vector<std::string> idsOf(const std::vector<KeloApp>& apps) {
    std::vector<std::string> ids;
    for (const KeloApp& app : apps) ids.push_back(app.id);
    return ids;
}

TEST(MemoryAppsServiceTest, NothingAnswersWithoutAStoredPair) {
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
    };
    for (const auto& call : calls) EXPECT_EQ(keloErrorOf(call), KeloError::unauthorized());
    EXPECT_FALSE(fixture.backend.appBranches().contains("a-1"));
}

TEST(MemoryAppsServiceTest, ListsByCreationOrName) {
    MemorySeed seed = MemorySeed::demo();
    seed.apps.at(1).createdAt = seed.apps.at(2).createdAt; // equal keys keep seed order
    seed.apps.at(0).name = "Zed";                           // upper case sorts before lower case
    AppsFixture fixture(seed);
    EXPECT_EQ(idsOf(fixture.apps->list(AppListOrder::created)), (std::vector<std::string>{"a-2", "a-3", "a-1", "a-4"}));
    EXPECT_EQ(idsOf(fixture.apps->list(AppListOrder::name)), (std::vector<std::string>{"a-1", "a-3", "a-2", "a-4"}));
}

TEST(MemoryAppsServiceTest, GetFillsTheRepositoryFactsOpenPullRequestsAndDeployments) {
    MemorySeed seed = MemorySeed::demo();
    seed.apps.at(2).deployments = std::vector<AppDeployment>{{"dep-seeded", {}, "v1", "succeeded", {}, {}, "then", {}}};
    AppsFixture fixture(seed);
    fixture.backend.state()->withRuntime([](MemoryState::Runtime& runtime) {
        runtime.deployments["a-3"] = {{"deploy-150", {}, "mem-sha-", "queued", {}, {}, "now", {}}};
    });

    const KeloApp report = fixture.apps->get("beach-report");
    EXPECT_EQ(report.id, "a-3");
    EXPECT_EQ(report.repoFullName, "halvorne/beach-report");
    EXPECT_EQ(report.defaultBranch, "main");
    ASSERT_EQ(report.prs.size(), 1U);
    EXPECT_EQ(report.prs.front().prNumber, 12);
    ASSERT_EQ(report.deployments.size(), 2U);
    EXPECT_EQ(report.deployments[0].id, "deploy-150");
    EXPECT_EQ(report.deployments[1].id, "dep-seeded");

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
    EXPECT_EQ(root.entries, (std::vector<CodeTreeEntry>{{"site", "site", "dir", std::nullopt},
                                                        {"README.md", "README.md", "file", 40},
                                                        {"kelocontext.json", "kelocontext.json", "file", 62}}));

    // An empty ref is the default branch.
    EXPECT_EQ(fixture.apps->codeTree("a-1", "", ""), root);
    EXPECT_EQ(fixture.apps->codeTree("a-1", ""), root);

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
    seed.appCode["a-2"]["docs/notes.MD"] = "Ünïcode\n";
    seed.appCode["a-2"]["Makefile"] = "all:\n";
    AppsFixture fixture(seed);
    EXPECT_EQ(fixture.apps->codeBlob("a-2", std::nullopt, "/docs/notes.MD"),
              (CodeBlob{"docs/notes.MD", 10, false, false, "Ünïcode\n", "markdown"}));
    EXPECT_EQ(fixture.apps->codeBlob("a-2", "main", "Makefile").language, "");
    EXPECT_EQ(keloErrorOf([&] { fixture.apps->codeBlob("a-2", std::nullopt, "//"); }),
              KeloError::rejected(400, "path_required"));
    EXPECT_EQ(keloErrorOf([&] { fixture.apps->codeBlob("a-2", std::nullopt, "docs"); }),
              KeloError::rejected(404, "not_found"));
}

TEST(MemoryAppsServiceTest, BranchesAndCommitsMakeTheSummary) {
    AppsFixture fixture;
    EXPECT_EQ(fixture.apps->codeSummary("a-2"),
              (CodeSummary{"halvorne/my-repair-app", "main", {"main", "develop"}, {"main"}, true}));

    EXPECT_EQ(fixture.apps->createBranch("a-2", "feature ", std::nullopt), (CodeBranch{"feature ", "mem-root-a-2", true}));
    const CodeCommit commit = fixture.apps->commit("a-2", "fix/typo", "", {{"README.md", "# Repairs\n"}});
    EXPECT_EQ(commit, (CodeCommit{"mem-sha-101", "fix/typo"}));
    EXPECT_EQ(fixture.apps->createBranch("a-2", "fix/typo", "feature "), (CodeBranch{"fix/typo", "mem-sha-101", false}));
    EXPECT_EQ(fixture.apps->createBranch("a-2", "develop", std::nullopt).created, true);
    EXPECT_EQ(fixture.apps->codeSummary("my-repair-app").branches,
              (std::vector<std::string>{"main", "develop", "feature ", "fix/typo"}));
    EXPECT_EQ(fixture.apps->codeBlob("a-2", std::nullopt, "README.md").text, "# my-repair-app\n");
    EXPECT_EQ(fixture.apps->codeBlob("a-2", "fix/typo", "README.md").text, "# Repairs\n");

    struct Refusal {
        const char* name;
        std::function<void()> call;
        KeloError error;
    };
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
    const auto numbers = [&](std::optional<AppPRState> state) {
        std::vector<std::int64_t> found;
        for (const AppPR& pr : fixture.apps->pullRequests("a-3", state)) found.push_back(pr.prNumber);
        return found;
    };
    EXPECT_EQ(numbers(std::nullopt), (std::vector<std::int64_t>{12}));
    EXPECT_EQ(numbers(AppPRState::merged), (std::vector<std::int64_t>{9}));
    EXPECT_EQ(numbers(AppPRState::closed), (std::vector<std::int64_t>{}));
    EXPECT_EQ(numbers(AppPRState::all), (std::vector<std::int64_t>{12, 9}));
    // An app without a repository still lists (no) pull requests.
    EXPECT_TRUE(fixture.apps->pullRequests("a-4", AppPRState::all).empty());
}

TEST(MemoryAppsServiceTest, IntakeReadsTrimmedText) {
    AppsFixture fixture;
    EXPECT_EQ(fixture.apps->intake("\n  a booking app called \"Paws & Claws\", in teal \t"),
              AppIntakeText::parseAppIntake("a booking app called \"Paws & Claws\", in teal"));
    EXPECT_EQ(keloErrorOf([&] { fixture.apps->intake(" \n\t"); }), KeloError::rejected(400, "text_required"));
}

} // namespace
} // namespace KeloAPIKit
