#pragma once

#include "platform/code/CodeCommitFile.hpp"
#include "platform/code/CodeCommitInfo.hpp"
#include "platform/memory/MemoryState.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// The in-memory code hosting of apps, without any version-control engine: each branch is a
/// whole-file snapshot (path to text) with a commit log, newest first. "main" is the seed's
/// app code; every other branch lives in the state's runtime tables, with the tree it was
/// cut from (its fork point). Commits are "mem-sha-<n>" from the state's one counter; a branch
/// without commits has the virtual head "mem-root-<app id>".
///
/// Every operation works inside one turn of the state (MemoryState::withTurn) and never throws.
struct MemoryRepository {
    using Tree = std::map<std::string, std::string>;

    /// The branch every app's code starts on.
    static constexpr std::string_view mainBranch = "main";

    /// The tree of `ref`: its own when it has one, else the tree of "main" (empty for an app
    /// without code). So "main", no ref and a ref never created all read as "main".
    static Tree branchTree(const MemoryState::Turn& turn, std::string_view appId, const std::optional<std::string>& ref);

    /// The newest logged commit of `branch` ("main" when none is named), else the virtual root.
    static std::string headSha(const MemoryState::Turn& turn, std::string_view appId,
                               const std::optional<std::string>& branch);

    /// `ref` as the repository reads it: an empty ref names no branch, so the default one.
    static std::optional<std::string> givenRef(const std::optional<std::string>& ref) {
        return ref && !ref->empty() ? ref : std::nullopt;
    }

    /// "mem-root-" + app id: the head of a branch without commits.
    static std::string rootSha(std::string_view appId);
    /// The row every commit listing ends with: the virtual root, "Initial commit" by "Kelo".
    static CodeCommitInfo rootRow(std::string_view appId);

    /// Cuts `name` from `from` (nullopt: "main"): copies its tree (also as the fork point) and
    /// its log. False, and nothing changes, when the app already lists the name; an app that
    /// lists nothing has "main" alone.
    static bool createBranch(MemoryState::Turn& turn, std::string_view appId, const std::string& name,
                             const std::optional<std::string>& from);

    /// Writes `files` in order, then removes the `deletes` the tree holds, on `branch` (a
    /// branch that does not exist yet is cut from "main" first), and logs the commit; answers
    /// its sha. Empty lists are accepted here: the services refuse empty commits.
    static std::string commitFiles(MemoryState::Turn& turn, std::string_view appId, const std::string& branch,
                                   std::string_view message, const std::vector<CodeCommitFile>& files,
                                   const std::vector<std::string>& deletes);

    /// Puts a new commit first in the log of `branch`: the next "mem-sha-<n>", by the profile's
    /// username (else its e-mail), stamped now, with the message's first line as subject.
    static std::string logCommit(MemoryState::Turn& turn, std::string_view appId, const std::string& branch,
                                 std::string_view message);

    /// Stores `tree` as the tree of `branch`: the seed's app code for "main".
    static void storeTree(MemoryState::Turn& turn, std::string_view appId, const std::string& branch, Tree tree);
};

} // namespace KeloAPIKit
