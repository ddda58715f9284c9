#include "platform/memory/MemoryAppsService.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/memory/AppIntakeText.hpp"
#include "platform/memory/MemoryRepository.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <set>

namespace KeloAPIKit {

namespace {

constexpr std::string_view repoOwner = "halvorne/";
constexpr std::string_view mainBranch = "main";
constexpr std::string_view developBranch = "develop";

std::string_view trimmedOfBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string withoutOuterSlashes(std::string_view path) {
    const std::size_t first = path.find_first_not_of('/');
    if (first == std::string_view::npos) return {};
    return std::string(path.substr(first, path.find_last_not_of('/') - first + 1));
}

// The extension of the last path component, lower-cased; empty without a full stop.
std::string extensionOf(std::string_view path) {
    const std::string_view name = path.substr(path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return Support::Text::lowercased(name.substr(dot + 1));
}

} // namespace

MemoryAppsService::MemoryAppsService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), gate_(std::move(credentials)) {}

KeloApp MemoryAppsService::findApp(MemoryState& state, const MemoryGate& gate, const std::string& key) {
    gate.check();
    const auto app = state.withSeed([&](const MemorySeed& seed) -> std::optional<KeloApp> {
        const auto found = std::ranges::find_if(
            seed.apps, [&](const KeloApp& candidate) { return candidate.id == key || candidate.slug == key; });
        if (found == seed.apps.end()) return std::nullopt;
        return *found;
    });
    if (!app) throw KeloError::rejected(404, "not_found");
    return *app;
}

KeloApp MemoryAppsService::provisionedApp(MemoryState& state, const MemoryGate& gate, const std::string& key) {
    KeloApp app = findApp(state, gate, key);
    const bool hasCode = state.withSeed([&](const MemorySeed& seed) { return seed.appCode.contains(app.id); });
    if (!app.repoProvisioned || !hasCode) throw KeloError::rejected(404, "repo_not_provisioned");
    return app;
}

std::vector<KeloApp> MemoryAppsService::list(AppListOrder order, std::stop_token) {
    gate_.check();
    std::vector<KeloApp> apps = state_->withSeed([](const MemorySeed& seed) { return seed.apps; });
    // Byte order of UTF-8 is the order of Unicode scalars: no locale, case counts.
    if (order == AppListOrder::created) {
        std::ranges::stable_sort(apps, std::ranges::greater(), &KeloApp::createdAt);
    } else {
        std::ranges::stable_sort(apps, std::ranges::less(), &KeloApp::name);
    }
    return apps;
}

KeloApp MemoryAppsService::get(const std::string& id, std::stop_token) {
    KeloApp app = findApp(*state_, gate_, id);
    if (app.repoProvisioned) {
        app.repoFullName = std::string(repoOwner) + app.slug;
        app.defaultBranch = mainBranch;
    } else {
        app.repoFullName.reset();
        app.defaultBranch.clear();
    }
    state_->withTurn([&](MemoryState::Turn& turn) {
        std::vector<AppPR> open;
        if (const auto prs = turn.seed.appPRs.find(app.id); prs != turn.seed.appPRs.end()) {
            std::ranges::copy_if(prs->second, std::back_inserter(open),
                                 [](const AppPR& pr) { return pr.state == "open"; });
        }
        app.prs = std::move(open);
        std::vector<AppDeployment> deployments;
        if (const auto made = turn.runtime.deployments.find(app.id); made != turn.runtime.deployments.end())
            deployments = made->second;
        deployments.insert(deployments.end(), app.deployments.begin(), app.deployments.end());
        app.deployments = std::move(deployments);
    });
    return app;
}

CodeTree MemoryAppsService::codeTree(const std::string& appId, const std::optional<std::string>& givenRef,
                                     const std::string& path, std::stop_token) {
    const KeloApp app = provisionedApp(*state_, gate_, appId);
    const auto ref = MemoryRepository::givenRef(givenRef);
    const MemoryRepository::Tree tree =
        state_->withTurn([&](MemoryState::Turn& turn) { return MemoryRepository::branchTree(turn, app.id, ref); });

    const std::string folder = withoutOuterSlashes(path);
    const std::string prefix = folder.empty() ? "" : folder + "/";
    std::set<std::string> folders;
    std::vector<CodeTreeEntry> files;
    for (const auto& [filePath, text] : tree) {
        if (!filePath.starts_with(prefix)) continue;
        const std::string rest = filePath.substr(prefix.size());
        if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
            folders.insert(rest.substr(0, slash));
        } else {
            files.push_back(CodeTreeEntry{rest, filePath, "file", static_cast<std::int64_t>(text.size())});
        }
    }
    if (!folder.empty() && folders.empty() && files.empty()) throw KeloError::rejected(404, "not_found");

    CodeTree answer{ref.value_or(std::string(mainBranch)), folder, {}};
    for (const std::string& name : folders) answer.entries.push_back(CodeTreeEntry{name, prefix + name, "dir", {}});
    std::ranges::stable_sort(files, std::ranges::less(), &CodeTreeEntry::name);
    answer.entries.insert(answer.entries.end(), files.begin(), files.end());
    return answer;
}

CodeBlob MemoryAppsService::codeBlob(const std::string& appId, const std::optional<std::string>& givenRef,
                                     const std::string& path, std::stop_token) {
    const KeloApp app = provisionedApp(*state_, gate_, appId);
    const auto ref = MemoryRepository::givenRef(givenRef);
    const std::string file = withoutOuterSlashes(path);
    if (file.empty()) throw KeloError::rejected(400, "path_required");
    const auto text = state_->withTurn([&](MemoryState::Turn& turn) -> std::optional<std::string> {
        MemoryRepository::Tree tree = MemoryRepository::branchTree(turn, app.id, ref);
        const auto found = tree.find(file);
        if (found == tree.end()) return std::nullopt;
        return std::move(found->second);
    });
    if (!text) throw KeloError::rejected(404, "not_found");
    return CodeBlob{file, static_cast<std::int64_t>(text->size()), false, false, *text,
                    AppIntakeText::languageForPath(extensionOf(file))};
}

CodeSummary MemoryAppsService::codeSummary(const std::string& appId, std::stop_token) {
    const KeloApp app = provisionedApp(*state_, gate_, appId);
    CodeSummary summary{std::string(repoOwner) + app.slug, std::string(mainBranch),
                        {std::string(mainBranch), std::string(developBranch)}, {std::string(mainBranch)}, true};
    state_->withRuntime([&](const MemoryState::Runtime& runtime) {
        const auto made = runtime.appBranches.find(app.id);
        if (made == runtime.appBranches.end()) return;
        for (const std::string& name : made->second) {
            if (name != mainBranch && name != developBranch) summary.branches.push_back(name);
        }
    });
    return summary;
}

std::vector<AppPR> MemoryAppsService::pullRequests(const std::string& appId, const std::optional<AppPRState>& state,
                                                   std::stop_token) {
    const KeloApp app = findApp(*state_, gate_, appId);
    std::vector<AppPR> prs = state_->withSeed([&](const MemorySeed& seed) {
        const auto found = seed.appPRs.find(app.id);
        return found == seed.appPRs.end() ? std::vector<AppPR>{} : found->second;
    });
    const AppPRState filter = state.value_or(AppPRState::open);
    if (filter == AppPRState::all) return prs;
    std::erase_if(prs, [&](const AppPR& pr) { return pr.state != rawText(filter); });
    return prs;
}

CodeBranch MemoryAppsService::createBranch(const std::string& appId, const std::string& name,
                                           const std::optional<std::string>& from, std::stop_token) {
    const KeloApp app = provisionedApp(*state_, gate_, appId);
    if (trimmedOfBlanks(name).empty()) throw KeloError::rejected(400, "name_required");
    return state_->withTurn([&](MemoryState::Turn& turn) {
        const bool created = MemoryRepository::createBranch(turn, app.id, name, MemoryRepository::givenRef(from));
        return CodeBranch{name, MemoryRepository::headSha(turn, app.id, name), created};
    });
}

CodeCommit MemoryAppsService::commit(const std::string& appId, const std::string& branch, const std::string& message,
                                     const std::vector<CodeCommitFile>& files, std::stop_token) {
    const KeloApp app = provisionedApp(*state_, gate_, appId);
    if (branch.empty()) throw KeloError::rejected(400, "branch_required");
    if (files.empty()) throw KeloError::rejected(400, "files_required");
    return state_->withTurn([&](MemoryState::Turn& turn) {
        return CodeCommit{MemoryRepository::commitFiles(turn, app.id, branch, message, files, {}), branch};
    });
}

AppIntake MemoryAppsService::intake(const std::string& text, std::stop_token) {
    gate_.check();
    const std::string_view trimmed = Support::Text::trimmed(text);
    if (trimmed.empty()) throw KeloError::rejected(400, "text_required");
    return AppIntakeText::parseAppIntake(trimmed);
}

} // namespace KeloAPIKit
