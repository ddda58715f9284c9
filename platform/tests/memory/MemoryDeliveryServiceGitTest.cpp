/*
 * Compares the whole-file merge of the in-memory delivery service with real git on the same three
 * trees: fork point, base and head. For each case the trees are committed to a seeded app through
 * the service and to a scratch repository through GitPeer, then both sides merge "feature" into
 * "main". They must agree on whether there is a conflict and, when there is none, on the merged
 * tree and on whether it was a fast forward. The test needs a git on the machine that knows
 * "merge-tree --write-tree".
 */
#include "platform/memory/MemoryDeliveryService.hpp"

#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryBackendFixture.hpp"
#include "platform/testing/RunCommand.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace KeloAPIKit {
namespace MemoryDeliveryServiceGitTests {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::MemoryBackendFixture;
using KeloAPIKitTest::runCommand;
using Tree = std::map<std::string, std::string>;

// The same three trees as a git history: the fork point on "main", the head on "feature"
// cut from it, and the base as a later commit on "main" when it moved.
class GitPeer {
public:
    // The order matters: "feature" is cut while "main" holds just the fork commit, and "main" gets
    // its base commit after that. Otherwise the merge base would not be the fork tree.
    GitPeer(const Tree& fork, const Tree& base, const Tree& head) {
        git("init -q -b main");
        write(fork);
        git("add -A && git commit -q -m fork");
        git("checkout -q -b feature");
        write(head);
        // An empty commit is allowed, so "feature" is one commit ahead of the fork point even if
        // its tree is equal.
        git("add -A && git commit -q --allow-empty -m head");
        git("checkout -q main");
        write(base);
        // "git diff --cached --quiet" succeeds when nothing is staged, which skips the commit.
        // With base equal to fork, "main" then stays at the fork commit and is an ancestor of
        // "feature", the condition for a fast forward.
        git("add -A && (git diff --cached --quiet || git commit -q -m base)");
    }

    bool mainIsAncestorOfFeature() const {
        // Git exits with 0 for an ancestor. Any other status, an error included, reads as false
        // here.
        return run("merge-base --is-ancestor main feature").status == 0;
    }
    // The merged tree, or nullopt when git finds a conflict.
    std::optional<Tree> mergeTree() const {
        // Merges without touching the working tree. Status 0 is a merge without conflict and 1 a
        // conflict; anything else fails the test.
        const auto merged = run("merge-tree --write-tree main feature");
        if (merged.status == 1) return std::nullopt;
        EXPECT_EQ(merged.status, 0) << merged.output;
        // The tree id stands on the first line of the output.
        const std::string treeId = merged.output.substr(0, merged.output.find('\n'));
        Tree tree;
        std::istringstream paths(run("ls-tree -r --name-only " + treeId).output);
        // File contents are kept exactly as git prints them, final newline included, so they
        // compare directly with the seed's strings. Ids and paths go to the shell unquoted, so the
        // cases use plain names without spaces.
        for (std::string path; std::getline(paths, path);) tree[path] = run("show " + treeId + ":" + path).output;
        return tree;
    }

private:
    KeloAPIKitTest::CommandResult run(const std::string& arguments) const {
        // A fixed identity and no configuration of the machine's own.
        return runCommand("cd '" + folder_.path().string() +
                          "' && export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_AUTHOR_NAME=Peer "
                          "GIT_AUTHOR_EMAIL=peer@example.invalid GIT_COMMITTER_NAME=Peer "
                          "GIT_COMMITTER_EMAIL=peer@example.invalid && git " +
                          arguments);
    }
    // ASSERT_EQ needs a function that returns void; a failure ends this call but not the
    // constructor that made it.
    void git(const std::string& arguments) const {
        const auto result = run(arguments);
        ASSERT_EQ(result.status, 0) << arguments;
    }
    // Makes the folder hold exactly this tree. Old files go first, all but ".git", so that a path
    // missing from the tree is staged as a deletion by the next "add -A".
    void write(const Tree& tree) const {
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
            if (entry.path().filename() != ".git") std::filesystem::remove_all(entry.path());
        }
        for (const auto& [path, text] : tree) {
            const auto file = folder_.path() / path;
            std::filesystem::create_directories(file.parent_path());
            Support::writeFileAtomically(file, text);
        }
    }

    SupportTest::ScratchFolder folder_;
};

// Brings a branch from one tree to another in one commit; nothing when they are equal.
void commitTo(MemoryDeliveryService& delivery, const std::string& branch, const Tree& from, const Tree& to) {
    std::vector<CodeCommitFile> files;
    std::vector<std::string> deletes;
    for (const auto& [path, text] : to) {
        if (!from.contains(path) || from.at(path) != text) files.push_back({path, text});
    }
    for (const auto& [path, text] : from) {
        if (!to.contains(path)) deletes.push_back(path);
    }
    if (!files.empty() || !deletes.empty()) delivery.commitChanges("a-1", branch, "to", files, deletes, std::nullopt);
}

TEST(MemoryDeliveryServiceGitTest, WholeFileMergesAgreeWithGit) {
    // One-line files, so that git's line merge and the whole-file merge see the same changes.
    struct Case {
        const char* name;
        Tree fork, base, head;
    };
    const Tree start{{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"dir/c.txt", "c\n"}};
    // Builds a variant of the start tree: a text sets or adds the path, nullopt removes it.
    const auto with = [&](std::initializer_list<std::pair<const std::string, std::optional<std::string>>> edits) {
        Tree tree = start;
        for (const auto& [path, text] : edits) {
            if (text) {
                tree[path] = *text;
            } else {
                tree.erase(path);
            }
        }
        return tree;
    };
    const Case cases[] = {
        {"head edits, base untouched", start, start, with({{"a.txt", "A\n"}})},
        {"each side edits its own file", start, with({{"b.txt", "B\n"}}), with({{"a.txt", "A\n"}})},
        {"both edit one file differently", start, with({{"a.txt", "base\n"}}), with({{"a.txt", "head\n"}})},
        {"both edit one file alike", start, with({{"a.txt", "same\n"}, {"b.txt", "B\n"}}), with({{"a.txt", "same\n"}})},
        {"head deletes, base untouched", start, start, with({{"dir/c.txt", std::nullopt}})},
        {"head deletes, base edits", start, with({{"b.txt", "B\n"}}), with({{"b.txt", std::nullopt}})},
        {"both delete", start, with({{"b.txt", std::nullopt}}), with({{"b.txt", std::nullopt}, {"a.txt", "A\n"}})},
        {"both add one path differently", start, with({{"new.txt", "base\n"}}), with({{"new.txt", "head\n"}})},
        {"each side adds its own path", start, with({{"base.txt", "base\n"}}), with({{"dir/head.txt", "head\n"}})},
        {"head edits, base deletes another", start, with({{"dir/c.txt", std::nullopt}}), with({{"a.txt", "A\n"}})},
    };
    std::size_t conflicts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySeed seed = MemorySeed::demo();
        seed.appCode["a-1"] = c.fork;
        MemoryBackendFixture fixture(seed);
        auto delivery = fixture.backend.memoryDelivery();
        // The branch is cut before either side commits, so its fork point is the seeded fork tree,
        // as in GitPeer.
        fixture.backend.memoryApps()->createBranch("a-1", "feature", std::nullopt);
        commitTo(*delivery, "feature", c.fork, c.head);
        commitTo(*delivery, "main", c.fork, c.base);

        const GitPeer git(c.fork, c.base, c.head);
        const auto expected = git.mergeTree();
        // Yields the error thrown inside, or nullopt. The expectations in the lambda are reached
        // just when the merge went through.
        const auto outcome = keloErrorOf([&] {
            const MergeOutcome merged = delivery->merge("a-1", "main", "feature", std::nullopt);
            EXPECT_EQ(merged.fastForward, git.mainIsAncestorOfFeature());
            EXPECT_FALSE(merged.alreadyMerged);
        });
        if (expected) {
            EXPECT_EQ(outcome, std::nullopt);
            EXPECT_EQ(fixture.seed().appCode.at("a-1"), *expected);
        } else {
            EXPECT_EQ(outcome, KeloError::rejected(409, "merge_conflict"));
            // A refused merge leaves "main" at its own tree, with none of the head's changes in
            // it.
            EXPECT_EQ(fixture.seed().appCode.at("a-1"), c.base);
            ++conflicts;
        }
    }
    // Both answers occur, so agreement is not agreement on one kind alone.
    EXPECT_EQ(conflicts, 3U);
}

} // namespace MemoryDeliveryServiceGitTests
} // namespace KeloAPIKit
