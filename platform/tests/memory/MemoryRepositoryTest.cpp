/*
 * Exercises the branch, commit and head handling of MemoryRepository against the in-memory demo
 * backend. The fixture's helpers wrap a repository call in a state turn, so a test reads as a
 * sequence of plain steps, while log looks straight into the runtime tables. Trees of other
 * branches and the commit logs live in the runtime, whereas the tree of "main" lives in the seed,
 * and the tests look at both places. Order matters within a test, since a commit or a new branch
 * builds on what earlier calls left in the same fixture.
 */
#include "platform/memory/MemoryRepository.hpp"

#include "platform/testing/MemoryBackendFixture.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace MemoryRepositoryTests {

using KeloAPIKitTest::MemoryBackendFixture;
using Tree = MemoryRepository::Tree;

// "a-2" has two files on "main" and no branches; "a-4" has no code at all.
struct RepositoryFixture : MemoryBackendFixture {
    using MemoryBackendFixture::MemoryBackendFixture;

    // The repository functions need a Turn, which withTurn supplies. The return type is plain
    // auto, so a test gets a value of its own rather than a reference into the shared state.
    template <class Work> auto onTurn(Work&& work) { return backend.state()->withTurn(std::forward<Work>(work)); }

    Tree tree(const std::string& app, std::optional<std::string> ref) {
        return onTurn([&](MemoryState::Turn& turn) { return MemoryRepository::branchTree(turn, app, ref); });
    }
    std::string head(const std::string& app, std::optional<std::string> branch) {
        return onTurn([&](MemoryState::Turn& turn) { return MemoryRepository::headSha(turn, app, branch); });
    }
    bool branch(const std::string& app, const std::string& name, std::optional<std::string> from = std::nullopt) {
        return onTurn([&](MemoryState::Turn& turn) { return MemoryRepository::createBranch(turn, app, name, from); });
    }
    std::string commit(const std::string& app, const std::string& branch, const std::string& message,
                       std::vector<CodeCommitFile> files, std::vector<std::string> deletes = {}) {
        return onTurn([&](MemoryState::Turn& turn) {
            return MemoryRepository::commitFiles(turn, app, branch, message, files, deletes);
        });
    }
    // Both at calls throw when the app or the branch has no log, so ask for one after a commit or
    // after a branch creation that copied a log.
    std::vector<CodeCommitInfo> log(const std::string& app, const std::string& branch) {
        return backend.state()->withRuntime(
            [&](const MemoryState::Runtime& runtime) { return runtime.commitLog.at(app).at(branch); });
    }

    const Tree mainOfA2{{"README.md", "# my-repair-app\n"}, {"site/index.kelo", "# My Repair App\n\nBook a repair.\n"}};
};

TEST(MemoryRepositoryTest, BranchesReadAsMainUntilTheyHaveATreeOfTheirOwn) {
    RepositoryFixture fixture;
    // An absent ref and an unknown branch both fall back to main's tree, while an app without code
    // gives an empty tree instead of an error.
    EXPECT_EQ(fixture.tree("a-2", std::nullopt), fixture.mainOfA2);
    EXPECT_EQ(fixture.tree("a-2", "never-made"), fixture.mainOfA2);
    EXPECT_EQ(fixture.tree("a-4", "main"), Tree{});
    // Without commits the head is "mem-root-" plus the app id, so a caller still gets a non-empty
    // string.
    EXPECT_EQ(fixture.head("a-2", std::nullopt), "mem-root-a-2");
    EXPECT_EQ(fixture.head("a-2", "never-made"), "mem-root-a-2");
}

TEST(MemoryRepositoryTest, CreatingABranchCopiesTreeAndLogOnce) {
    RepositoryFixture fixture;
    // "main" exists implicitly: creating it reports false and leaves no branch list behind. The
    // list appears with the first real branch and then starts with "main".
    EXPECT_FALSE(fixture.branch("a-2", "main"));
    EXPECT_FALSE(fixture.backend.appBranches().contains("a-2"));

    // Committing to main first makes its tree and log differ from the seed, so the checks below
    // can tell a copy of the current main from a copy of the initial one.
    const std::string first = fixture.commit("a-2", "main", "Tune the README", {{"README.md", "# Repairs\n"}});
    EXPECT_TRUE(fixture.branch("a-2", "develop"));
    EXPECT_FALSE(fixture.branch("a-2", "develop"));
    EXPECT_EQ(fixture.backend.appBranches().at("a-2"), (std::vector<std::string>{"main", "develop"}));
    EXPECT_EQ(fixture.head("a-2", "develop"), first);
    EXPECT_EQ(fixture.tree("a-2", "develop").at("README.md"), "# Repairs\n");
    // The tree at the moment of forking is kept apart in branchBase. It is read before develop
    // gets a commit of its own, while the two must still be equal.
    const auto forkPoint = fixture.backend.state()->withRuntime(
        [](const MemoryState::Runtime& runtime) { return runtime.branchBase.at("a-2").at("develop"); });
    EXPECT_EQ(forkPoint, fixture.tree("a-2", "develop"));

    // From a branch with commits: its log; from one without (reading as main): an empty log.
    fixture.commit("a-2", "develop", "Develop work", {{"notes.md", "n\n"}});
    EXPECT_TRUE(fixture.branch("a-2", "feature", "develop"));
    EXPECT_EQ(fixture.log("a-2", "feature"), fixture.log("a-2", "develop"));
    // The new branch gets main's current tree but not main's log: its head is the root id although
    // main already has the commit made above.
    EXPECT_TRUE(fixture.branch("a-2", "from-nothing", "never-made"));
    EXPECT_EQ(fixture.head("a-2", "from-nothing"), "mem-root-a-2");
    EXPECT_EQ(fixture.tree("a-2", "from-nothing"), fixture.tree("a-2", "main"));
}

TEST(MemoryRepositoryTest, CommitsForkFromMainWriteThenDeleteAndLogNewestFirst) {
    RepositoryFixture fixture;
    // No branch is created beforehand: the commit itself forks feature from main, which is why
    // site/index.kelo shows up in its tree below. tmp.txt is both written and deleted here; were
    // deletes applied first, it would survive.
    const std::string first = fixture.commit("a-2", "feature", "Fix\n\nThe long story.",
                                             {{"README.md", "# Fixed\n"}, {"tmp.txt", "scratch"}}, {"tmp.txt"});
    const std::string second = fixture.commit("a-2", "feature", "Second", {{"src/app.rs", "fn main() {}\n"}});
    EXPECT_EQ(first, "mem-sha-101");
    EXPECT_EQ(second, "mem-sha-102");

    EXPECT_EQ(fixture.tree("a-2", "main"), fixture.mainOfA2);
    EXPECT_EQ(fixture.tree("a-2", "feature"),
              (Tree{{"README.md", "# Fixed\n"}, {"site/index.kelo", "# My Repair App\n\nBook a repair.\n"},
                    {"src/app.rs", "fn main() {}\n"}}));
    const auto log = fixture.log("a-2", "feature");
    ASSERT_EQ(log.size(), 2U);
    EXPECT_EQ(log[0].sha, second);
    // The subject is the first line of the message. The short form is the first eight characters,
    // which for "mem-sha-101" stops before the number.
    EXPECT_EQ(log[1].subject, "Fix");
    EXPECT_EQ(log[1].shortSha, "mem-sha-");
    EXPECT_EQ(log[1].author, "maren.o");
    EXPECT_EQ(fixture.head("a-2", "feature"), second);

    // "main" keeps its tree in the seed alone.
    fixture.commit("a-2", "main", "Main work", {{"README.md", "# Main\n"}});
    EXPECT_EQ(fixture.seed().appCode.at("a-2").at("README.md"), "# Main\n");
    // The at call finds "a-2" because the feature commits above gave it an entry; without them it
    // would throw.
    const bool mainHasBranchCode = fixture.backend.state()->withRuntime(
        [](const MemoryState::Runtime& runtime) { return runtime.branchCode.at("a-2").contains("main"); });
    EXPECT_FALSE(mainHasBranchCode);
}

TEST(MemoryRepositoryTest, CommitsByAnAuthorWithoutUsernameUseTheEmail) {
    MemorySeed seed = MemorySeed::demo();
    seed.profile.username.reset();
    // The username has to be cleared before the fixture is built from the seed, as the author
    // comes from the backend's profile.
    RepositoryFixture fixture(seed);
    fixture.commit("a-2", "main", "One", {{"a", "b"}});
    EXPECT_EQ(fixture.log("a-2", "main").front().author, seed.profile.email);
}

} // namespace MemoryRepositoryTests
} // namespace KeloAPIKit
