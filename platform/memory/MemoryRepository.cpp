/*
 * Keeps branches as whole file maps inside a turn of the state. The tree of "main" is in the seed
 * and the other trees are in the runtime tables, while the logs of all branches share one runtime
 * table. A commit reads the tree through branchTree, edits that copy, puts it back with storeTree
 * and then records it with logCommit. Cutting a branch copies both tree and log, so later commits
 * on either side stay separate.
 */
#include "platform/memory/MemoryRepository.hpp"

#include <algorithm>

namespace KeloAPIKit {

// Returns a copy, so a caller's edits count only once storeTree is given the result.
MemoryRepository::Tree MemoryRepository::branchTree(const MemoryState::Turn& turn, std::string_view appId,
                                                    const std::optional<std::string>& ref) {
    const std::string app(appId);
    if (ref) {
        if (const auto branches = turn.runtime.branchCode.find(app); branches != turn.runtime.branchCode.end()) {
            if (const auto tree = branches->second.find(*ref); tree != branches->second.end()) return tree->second;
        }
    }
    if (const auto code = turn.seed.appCode.find(app); code != turn.seed.appCode.end()) return code->second;
    return {};
}

std::string MemoryRepository::headSha(const MemoryState::Turn& turn, std::string_view appId,
                                      const std::optional<std::string>& branch) {
    if (const auto logs = turn.runtime.commitLog.find(std::string(appId)); logs != turn.runtime.commitLog.end()) {
        const auto log = logs->second.find(branch.value_or(std::string(mainBranch)));
        // logCommit inserts at the front, so the front is the newest. A log can exist and be
        // empty, when a branch was cut from one without commits; that case falls through to the
        // root.
        if (log != logs->second.end() && !log->second.empty()) return log->second.front().sha;
    }
    return rootSha(appId);
}

std::string MemoryRepository::rootSha(std::string_view appId) { return "mem-root-" + std::string(appId); }

CodeCommitInfo MemoryRepository::rootRow(std::string_view appId) {
    return CodeCommitInfo::make(rootSha(appId), std::nullopt, "Kelo", "", "Initial commit");
}

bool MemoryRepository::createBranch(MemoryState::Turn& turn, std::string_view appId, const std::string& name,
                                    const std::optional<std::string>& from) {
    const std::string app(appId);
    // An app without a list counts as having "main", so asking for "main" is refused, and the
    // first list stored holds "main" and the new name.
    std::vector<std::string> branches{std::string(mainBranch)};
    if (const auto listed = turn.runtime.appBranches.find(app); listed != turn.runtime.appBranches.end())
        branches = listed->second;
    if (std::ranges::find(branches, name) != branches.end()) return false;
    branches.push_back(name);
    turn.runtime.appBranches[app] = std::move(branches);

    Tree tree = branchTree(turn, appId, from);
    turn.runtime.branchCode[app][name] = tree;
    // The second copy is the fork point: storeTree replaces only the branchCode entry, so this one
    // stays as it was at the cut.
    turn.runtime.branchBase[app][name] = std::move(tree);

    std::vector<CodeCommitInfo> log;
    if (const auto logs = turn.runtime.commitLog.find(app); logs != turn.runtime.commitLog.end()) {
        if (const auto source = logs->second.find(from.value_or(std::string(mainBranch)));
            source != logs->second.end())
            log = source->second;
    }
    turn.runtime.commitLog[app][name] = std::move(log);
    return true;
}

std::string MemoryRepository::commitFiles(MemoryState::Turn& turn, std::string_view appId, const std::string& branch,
                                          std::string_view message, const std::vector<CodeCommitFile>& files,
                                          const std::vector<std::string>& deletes) {
    const std::string app(appId);
    if (branch != mainBranch) {
        const auto branches = turn.runtime.branchCode.find(app);
        // Looks for a tree, not for a listed name. If the name is listed without a tree,
        // createBranch changes nothing; branchTree then yields the files of "main" and storeTree
        // gives the branch its own tree.
        if (branches == turn.runtime.branchCode.end() || !branches->second.contains(branch))
            createBranch(turn, appId, branch, std::nullopt);
    }
    Tree tree = branchTree(turn, appId, branch);
    // A path given twice keeps the later content, and a path in both lists ends up removed, as the
    // deletes run last.
    for (const CodeCommitFile& file : files) tree[file.path] = file.content;
    for (const std::string& path : deletes) tree.erase(path);
    storeTree(turn, appId, branch, std::move(tree));
    return logCommit(turn, appId, branch, message);
}

std::string MemoryRepository::logCommit(MemoryState::Turn& turn, std::string_view appId, const std::string& branch,
                                        std::string_view message) {
    std::string sha = "mem-" + turn.nextId("sha");
    const UserProfile& profile = turn.seed.profile;
    const std::string author = profile.username.value_or(profile.email);
    // Without a line break find gives npos and the whole message is kept; "Fix nav\n\nDetails"
    // becomes "Fix nav".
    const std::string subject(message.substr(0, message.find('\n')));
    auto& log = turn.runtime.commitLog[std::string(appId)][branch];
    log.insert(log.begin(), CodeCommitInfo::make(sha, std::nullopt, author, memoryStamp(turn.now()), subject));
    return sha;
}

void MemoryRepository::storeTree(MemoryState::Turn& turn, std::string_view appId, const std::string& branch,
                                 Tree tree) {
    if (branch == mainBranch) {
        turn.seed.appCode[std::string(appId)] = std::move(tree);
    } else {
        turn.runtime.branchCode[std::string(appId)][branch] = std::move(tree);
    }
}

} // namespace KeloAPIKit
