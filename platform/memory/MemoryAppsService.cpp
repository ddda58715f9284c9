/*
 * Serves the app operations from the shared in-memory state: listing, code browsing, branches and
 * commits, site documents, identity, style and creation. Each public method starts with the gate
 * check, directly or through `findApp()`, then validates its input and reads or changes the state
 * inside a callback. Code operations go through `provisionedApp()`, which also demands a
 * repository. Operations on the site call `MemoryAppScaffold::ensureSiteDoc()` first, so even a
 * read such as `style()` may create the document. Refusals are thrown as `KeloError` with a status
 * and a short code.
 */
#include "platform/memory/MemoryAppsService.hpp"

#include "platform/foundation/KeloError.hpp"
#include "platform/memory/AppColorAccents.hpp"
#include "platform/memory/AppIntakeText.hpp"
#include "platform/memory/MemoryAppScaffold.hpp"
#include "platform/memory/MemoryDocsService.hpp"
#include "platform/memory/MemoryPlacement.hpp"
#include "platform/memory/MemoryRepository.hpp"
#include "platform/memory/SiteDocText.hpp"
#include "platform/memory/SiteStyleText.hpp"
#include "support/text/Text.hpp"
#include "support/text/UnicodeSpace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>

namespace KeloAPIKit {

namespace {

// Put straight in front of the slug to form the full repository name, so it has to end with the
// slash.
constexpr std::string_view repoOwner = "halvorne/";
constexpr std::string_view developBranch = "develop";
constexpr std::string_view defaultTemplate = "landing-v1";
// The palettes `updateStyle()` accepts. Styles, in contrast, are checked against the seed's own
// list.
constexpr std::array<std::string_view, 7> palettes{"kelo", "ocean", "forest", "amber", "ember", "violet", "midnight"};

// Derived from the app id alone, with no table behind it: "a-1" gives "site-row-a-1".
std::string siteRowId(std::string_view appId) { return "site-row-" + std::string(appId); }

// The value without spaces and tabs at its ends; nullopt when nothing is left. A line break is
// text like any other here: only the intake reads free text and trims those too.
std::optional<std::string> givenValue(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    const std::string_view trimmed = Support::Text::trimmedOfBlanks(*value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// "a-" and the number after the count of apps, or the first one above it that no app has taken:
// an app whose id was edited may already hold the number the count gives.
std::string nextAppId(const std::vector<KeloApp>& apps) {
    // With a-1, a-2 and a-4 stored, the count gives 4, which is taken, so the answer is "a-5". The
    // gap at 3 is not filled.
    for (std::size_t number = apps.size() + 1;; ++number) {
        std::string id = "a-" + std::to_string(number);
        if (std::ranges::find(apps, id, &KeloApp::id) == apps.end()) return id;
    }
}

// Callers test a colour with this before they dereference the result of `find()` on the same
// table, which would be the end iterator for an unknown colour.
bool isAppColor(const std::string& color) { return appColorAccents().contains(color); }

// "mem-" and the FNV-1a hash of the text read as a signed 64-bit number, in lower-case
// hexadecimal with a leading "-" when negative.
std::string exportSha(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : text) {
        // Going through unsigned char keeps bytes from 0x80 up, as in any non-ASCII UTF-8 text,
        // from being sign-extended where char is signed; that would flip the upper bits of the
        // hash.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    const bool negative = static_cast<std::int64_t>(hash) < 0;
    // Two's complement negation done on the unsigned value, so the smallest signed number does not
    // overflow. A hash with all bits set is -1 and gives "mem--1", with two hyphens.
    const std::uint64_t magnitude = negative ? ~hash + 1 : hash;
    return fmt::format("mem-{}{:x}", negative ? "-" : "", magnitude);
}

// "/site/pages/" becomes "site/pages"; slashes inside the path stay. A path of nothing but slashes
// becomes empty, which `codeTree()` takes as the root and `codeBlob()` refuses.
std::string withoutOuterSlashes(std::string_view path) {
    const std::size_t first = path.find_first_not_of('/');
    if (first == std::string_view::npos) return {};
    return std::string(path.substr(first, path.find_last_not_of('/') - first + 1));
}

// The extension of the last path component, lower-cased; empty without a full stop.
std::string extensionOf(std::string_view path) {
    // Without a slash `rfind()` gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name. Cutting the folders off first keeps a full stop in a folder name from counting:
    // "a.b/README" has no extension, "site/Index.KELO" has "kelo".
    const std::string_view name = path.substr(path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return Support::Text::lowercased(name.substr(dot + 1));
}

} // namespace

MemoryAppsService::MemoryAppsService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), gate_(std::move(credentials)) {}

// Accepts an app's id or its slug and returns a copy, so later changes to the stored app do not
// show in it. Callers go on with the copy's `id`, because the other tables are keyed by id and
// `key` may have been a slug.
KeloApp MemoryAppsService::findApp(MemoryState& state, const MemoryGate& gate, const std::string& key) {
    gate.check();
    const auto app = state.withSeed([&](const MemorySeed& seed) -> std::optional<KeloApp> {
        // One pass tests both fields, so if a key is one app's id and another's slug, the app
        // stored first wins.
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
    // The flag and the code table are separate, so an app marked as provisioned but without a code
    // entry is refused too, with the same error as one never provisioned.
    if (!app.repoProvisioned || !hasCode) throw KeloError::rejected(404, "repo_not_provisioned");
    return app;
}

std::vector<KeloApp> MemoryAppsService::list(AppListOrder order, std::stop_token) {
    gate_.check();
    std::vector<KeloApp> apps = state_->withSeed([](const MemorySeed& seed) { return seed.apps; });
    // Byte order of UTF-8 is the order of Unicode scalars: no locale, case counts.
    if (order == AppListOrder::created) {
        // Descending, so the greatest creation time comes first. The sort is stable: apps with
        // equal times, or equal names below, keep their stored order.
        std::ranges::stable_sort(apps, std::ranges::greater(), &KeloApp::createdAt);
    } else {
        std::ranges::stable_sort(apps, std::ranges::less(), &KeloApp::name);
    }
    return apps;
}

// Builds the detailed view on a copy: repository fields, open pull requests and deployments are
// filled in for the answer, and the stored app is not changed.
KeloApp MemoryAppsService::get(const std::string& id, std::stop_token) {
    KeloApp app = findApp(*state_, gate_, id);
    if (app.repoProvisioned) {
        app.repoFullName = std::string(repoOwner) + app.slug;
        app.defaultBranch = MemoryRepository::mainBranch;
    } else {
        // Whatever the stored app carries in these two fields is dropped, so an app without a
        // repository does not show a name or branch for one.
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
        // Deployments made at run time go in front of the app's stored ones; neither list is
        // sorted again.
        deployments.insert(deployments.end(), app.deployments.begin(), app.deployments.end());
        app.deployments = std::move(deployments);
    });
    return app;
}

// Lists one level of a branch. The tree is a flat set of full file paths, so folders are not
// stored but inferred from the paths below them. The answer holds the folders first, then the
// files, each group in byte order of its names.
CodeTree MemoryAppsService::codeTree(const std::string& appId, const std::optional<std::string>& givenRef,
                                     const std::string& path, std::stop_token) {
    const KeloApp app = provisionedApp(*state_, gate_, appId);
    const auto ref = MemoryRepository::givenRef(givenRef);
    const MemoryRepository::Tree tree =
        state_->withTurn([&](MemoryState::Turn& turn) { return MemoryRepository::branchTree(turn, app.id, ref); });

    const std::string folder = withoutOuterSlashes(path);
    // The slash at the end keeps "site" from matching "site-old/a.txt". The root has an empty
    // prefix, which every path starts with.
    const std::string prefix = folder.empty() ? "" : folder + "/";
    std::set<std::string> folders;
    std::vector<CodeTreeEntry> files;
    for (const auto& [filePath, text] : tree) {
        if (!filePath.starts_with(prefix)) continue;
        const std::string rest = filePath.substr(prefix.size());
        // For the folder "site", "site/index.kelo" leaves "index.kelo", a direct file, while
        // "site/img/a.png" leaves "img/a.png" and adds the folder "img". The set lists a folder
        // once however many files lie below it. File sizes are in bytes, not characters.
        if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
            folders.insert(rest.substr(0, slash));
        } else {
            files.push_back(CodeTreeEntry{rest, filePath, "file", static_cast<std::int64_t>(text.size())});
        }
    }
    // A folder exists only through the files in it, so one without entries is unknown; the path of
    // a file ends here as well, since nothing starts with "README.md/". The root is exempt and may
    // be empty.
    if (!folder.empty() && folders.empty() && files.empty()) throw KeloError::rejected(404, "not_found");

    CodeTree answer{ref.value_or(std::string(MemoryRepository::mainBranch)), folder, {}};
    for (const std::string& name : folders) answer.entries.push_back(CodeTreeEntry{name, prefix + name, "dir", {}});
    std::ranges::stable_sort(files, std::ranges::less(), &CodeTreeEntry::name);
    answer.entries.insert(answer.entries.end(), files.begin(), files.end());
    return answer;
}

// Returns one file of a branch. An empty path is refused with 400 before the tree is read, a path
// that is not in the tree with 404; a folder's path counts as the latter, because the tree holds
// files only.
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
        // The tree is local to this callback, so its text can be moved out without touching the
        // stored files.
        return std::move(found->second);
    });
    if (!text) throw KeloError::rejected(404, "not_found");
    return CodeBlob{file, static_cast<std::int64_t>(text->size()), false, false, *text,
                    AppIntakeText::languageForPath(extensionOf(file))};
}

CodeSummary MemoryAppsService::codeSummary(const std::string& appId, std::stop_token) {
    const KeloApp app = provisionedApp(*state_, gate_, appId);
    CodeSummary summary{std::string(repoOwner) + app.slug,
                        std::string(MemoryRepository::mainBranch),
                        {std::string(MemoryRepository::mainBranch), std::string(developBranch)},
                        {std::string(MemoryRepository::mainBranch)},
                        true};
    // The two fixed branches are already in the list whether or not anyone created them. With
    // "develop" and "fix" recorded, only "fix" is added, and the result is main, develop, fix;
    // without the test below "develop" would appear twice.
    state_->withRuntime([&](const MemoryState::Runtime& runtime) {
        const auto made = runtime.appBranches.find(app.id);
        if (made == runtime.appBranches.end()) return;
        for (const std::string& name : made->second) {
            if (name != MemoryRepository::mainBranch && name != developBranch)
                summary.branches.push_back(name);
        }
    });
    return summary;
}

// Needs the app but no provisioned repository, unlike the code operations. An app without an entry
// in the table gives an empty list, not an error.
std::vector<AppPR> MemoryAppsService::pullRequests(const std::string& appId, const std::optional<AppPRState>& state,
                                                   std::stop_token) {
    const KeloApp app = findApp(*state_, gate_, appId);
    std::vector<AppPR> prs = state_->withSeed([&](const MemorySeed& seed) {
        const auto found = seed.appPRs.find(app.id);
        return found == seed.appPRs.end() ? std::vector<AppPR>{} : found->second;
    });
    // No state given means open ones only; the full list has to be asked for. The stored state is
    // text, so the filter is compared through its raw text.
    const AppPRState filter = state.value_or(AppPRState::open);
    if (filter == AppPRState::all) return prs;
    std::erase_if(prs, [&](const AppPR& pr) { return pr.state != rawText(filter); });
    return prs;
}

// Refuses a name that is empty or only spaces and tabs. An app without a repository is reported
// before that, since `provisionedApp()` runs first.
CodeBranch MemoryAppsService::createBranch(const std::string& appId, const std::string& name,
                                           const std::optional<std::string>& from, std::stop_token) {
    const KeloApp app = provisionedApp(*state_, gate_, appId);
    if (Support::Text::trimmedOfBlanks(name).empty()) throw KeloError::rejected(400, "name_required");
    return state_->withTurn([&](MemoryState::Turn& turn) {
        // Has to come before `headSha()`, which is asked for the branch this call may just have
        // made. Sharing one turn ties the hash in the answer to that step.
        const bool created = MemoryRepository::createBranch(turn, app.id, name, MemoryRepository::givenRef(from));
        return CodeBranch{name, MemoryRepository::headSha(turn, app.id, name), created};
    });
}

// Refuses an empty branch name or an empty file list before the turn starts, so neither reaches
// the repository. The message is passed on unchecked. The answer pairs what `commitFiles()`
// returns with the branch.
CodeCommit MemoryAppsService::commit(const std::string& appId, const std::string& branch, const std::string& message,
                                     const std::vector<CodeCommitFile>& files, std::stop_token) {
    const KeloApp app = provisionedApp(*state_, gate_, appId);
    if (branch.empty()) throw KeloError::rejected(400, "branch_required");
    if (files.empty()) throw KeloError::rejected(400, "files_required");
    return state_->withTurn([&](MemoryState::Turn& turn) {
        return CodeCommit{MemoryRepository::commitFiles(turn, app.id, branch, message, files, {}), branch};
    });
}

// Answers the site document with everything read out of its text: routes, blocks, accent lock,
// style and style lock. All of it comes from the one copy in `doc`, so the parts agree with the
// content sent along. An app without a document gets one here, which makes this a call that can
// change the state.
AppSiteDoc MemoryAppsService::siteDoc(const std::string& appId, std::stop_token) {
    const KeloApp found = findApp(*state_, gate_, appId);
    return state_->withTurn([&](MemoryState::Turn& turn) {
        const DocDetail doc = MemoryAppScaffold::ensureSiteDoc(turn, found);
        SiteDocScan scan = SiteDocText::pageRoutes(doc.content);
        // Read the app again: making the document may just have set its web document.
        const auto stored = std::ranges::find(turn.seed.apps, found.id, &KeloApp::id);
        // The app was looked up in an earlier step, so it may be gone by now; the copy from that
        // lookup then fills the answer.
        const KeloApp& app = stored == turn.seed.apps.end() ? found : *stored;
        AppSiteDoc answer;
        answer.appId = app.id;
        answer.webDocId = doc.id;
        answer.siteId = siteRowId(app.id);
        answer.version = MemoryDocsService::currentDocVersion(turn.seed, doc.id);
        answer.title = doc.title;
        answer.content = doc.content;
        answer.routes = std::move(scan.routes);
        answer.blocks = std::move(scan.blocks);
        answer.repoProvisioned = app.repoProvisioned;
        answer.accentLocked = SiteDocText::isSiteAccentLocked(doc.content);
        answer.styleKey = SiteStyleText::siteStyle(doc.content);
        answer.styleLocked = SiteStyleText::isSiteStyleLocked(doc.content);
        return answer;
    });
}

// Sets the icon, colour and title that are given. Blank values count as not given, so a field
// cannot be cleared this way, and a request with nothing left is refused. The app is found by
// exact id; a slug is not looked up here.
AppIdentityResult MemoryAppsService::updateIdentity(const std::string& appId, const std::optional<std::string>& icon,
                                                    const std::optional<std::string>& color,
                                                    const std::optional<std::string>& title, std::stop_token) {
    gate_.check();
    const auto newIcon = givenValue(icon);
    const auto newColor = givenValue(color);
    const auto newTitle = givenValue(title);
    if (!newIcon && !newColor && !newTitle) throw KeloError::rejected(400, "nothing_to_set");
    if (newColor && !isAppColor(*newColor)) throw KeloError::rejected(400, "invalid_identity");

    return state_->withTurn([&](MemoryState::Turn& turn) {
        // Runs before the site is touched, for two reasons: an unknown id stops here with nothing
        // changed, and a document made from the template below already gets the new colour's
        // accent.
        const auto app = MemoryAppScaffold::setAppIdentity(turn, appId, newIcon, newColor, newTitle);
        if (!app) throw KeloError::rejected(404, "not_found");
        AppIdentityResult answer{app->id, app->name, app->icon, app->color, app->displayName, false, std::nullopt};
        // Only apps that have (or are about to get) a site follow the colour with its accent.
        if (!newColor || (!app->webDocId && !turn.seed.appSites.contains(app->id))) return answer;
        const DocDetail doc = MemoryAppScaffold::ensureSiteDoc(turn, *app);
        // The lock protects the document only. The app's new colour is already stored and stays,
        // and the answer reports the site as not updated.
        if (SiteDocText::isSiteAccentLocked(doc.content)) return answer;
        const auto accented = SiteDocText::setSiteAccent(doc.content, appColorAccents().find(*newColor)->second);
        // No result, or the same text, means nothing to write, so setting the same colour again
        // does not call for an update.
        if (!accented || *accented == doc.content) return answer;
        MemoryDocsService::updateDoc(turn, doc.id, std::nullopt, *accented);
        answer.siteUpdated = true;
        // Read after the update, so it is the version the document has now.
        answer.siteVersion = MemoryDocsService::currentDocVersion(turn.seed, doc.id);
        return answer;
    });
}

// Marks the repository as provisioned and writes the site document into it. It can be repeated: a
// second call answers "exists" and writes the document's current text over the site file again,
// but only the first carries the hash of that text.
AppRepoCreated MemoryAppsService::createRepo(const std::string& appId, std::stop_token) {
    const KeloApp found = findApp(*state_, gate_, appId);
    return state_->withTurn([&](MemoryState::Turn& turn) {
        // Taken from the copy read before the turn; after `provisionRepo()` the stored flag is
        // true in either case and could no longer tell the two apart.
        const bool wasProvisioned = found.repoProvisioned;
        const DocDetail doc = MemoryAppScaffold::ensureSiteDoc(turn, found);
        const auto app = MemoryAppScaffold::provisionRepo(turn, found.id, doc.content);
        if (!app) throw KeloError::rejected(404, "not_found");
        return AppRepoCreated{app->id, wasProvisioned ? "exists" : "created", true, app->cloneUrl,
                              wasProvisioned ? std::nullopt : std::optional(exportSha(doc.content))};
    });
}

AppIntake MemoryAppsService::intake(const std::string& text, std::stop_token) {
    gate_.check();
    // Pasted text brings no-break and ideographic spaces as often as ASCII ones.
    const std::string_view trimmed = Support::UnicodeSpace::trimmed(text);
    if (trimmed.empty()) throw KeloError::rejected(400, "text_required");
    return AppIntakeText::parseAppIntake(trimmed);
}

// Creates an app with its site, or answers the existing one when the slug is taken. Title and
// colour are checked before the turn, so a refused request leaves no half-made app behind.
AppSiteCreated MemoryAppsService::createSite(const AppIntake& intake, const std::optional<std::string>& templateName,
                                             std::stop_token) {
    gate_.check();
    const std::string title(Support::Text::trimmedOfBlanks(intake.title));
    if (title.empty() || !isAppColor(intake.color)) throw KeloError::rejected(400, "create_failed");
    const std::string name = intake.name.empty() ? AppIntakeText::appSlug(title) : intake.name;
    AppSiteCreated answer;
    answer.templateName = templateName.value_or(std::string(defaultTemplate));
    answer.modelFills = false;

    state_->withTurn([&](MemoryState::Turn& turn) {
        std::vector<KeloApp>& apps = turn.seed.apps;
        // The slug decides whether the app exists. A hit keeps its stored title, icon, colour and
        // text, the intake's are not applied, and `created` is false; at most its missing site
        // document is made.
        if (const auto existing = std::ranges::find(apps, name, &KeloApp::slug); existing != apps.end()) {
            const KeloApp app = *existing;
            const DocDetail doc = MemoryAppScaffold::ensureSiteDoc(turn, app);
            answer.appId = app.id;
            answer.name = app.slug;
            answer.title = app.displayName.value_or(app.slug);
            answer.webDocId = doc.id;
            answer.siteId = siteRowId(app.id);
            answer.version = MemoryDocsService::currentDocVersion(turn.seed, doc.id);
            answer.created = false;
            return;
        }
        KeloApp app;
        // The id comes first, before the app is added, because the number starts from the count of
        // apps and the document id below is built from it.
        app.id = nextAppId(apps);
        app.name = name;
        app.slug = name;
        app.description = intake.description;
        app.createdAt = MemoryPlacement::isoNow(turn);
        app.icon = intake.icon;
        app.color = intake.color;
        app.displayName = title;
        app.targets = {"web"};
        app.webDocId = MemoryAppScaffold::siteDocId(app.id);
        apps.push_back(app);
        // Has to be stored before `ensureSiteDoc()`, which prefers this prepared text; otherwise
        // it would build its own from the app's fields. The accent lookup cannot miss, as the
        // colour was checked above.
        turn.seed.appSites[app.id] =
            SiteDocText::siteDocTemplate(title, intake.description, appColorAccents().find(intake.color)->second);
        const DocDetail doc = MemoryAppScaffold::ensureSiteDoc(turn, app);
        answer.appId = app.id;
        answer.name = name;
        answer.title = title;
        answer.webDocId = doc.id;
        answer.siteId = siteRowId(app.id);
        answer.version = 1;
        answer.created = true;
    });
    return answer;
}

// Resolves the style in a fixed order: the one named in the site document, else the one in the
// app's row, else the default, with `source` telling which it was. The palette comes only from the
// row or the default, so it can have another origin than the style.
AppStyle MemoryAppsService::style(const std::string& appId, std::stop_token) {
    const KeloApp app = findApp(*state_, gate_, appId);
    return state_->withTurn([&](MemoryState::Turn& turn) {
        const DocDetail doc = MemoryAppScaffold::ensureSiteDoc(turn, app);
        AppStyle answer;
        answer.appId = app.id;
        const auto row = turn.seed.appStyleRows.find(app.id);
        answer.palette = row == turn.seed.appStyleRows.end() ? std::string(MemoryAppScaffold::defaultStyle)
                                                             : row->second.palette;
        answer.siteVersion = MemoryDocsService::currentDocVersion(turn.seed, doc.id);
        answer.styleLocked = SiteStyleText::isSiteStyleLocked(doc.content);
        if (const auto fromDoc = SiteStyleText::siteStyle(doc.content)) {
            answer.style = *fromDoc;
            answer.source = "doc";
        } else if (const auto fromRow = MemoryAppScaffold::rowStyle(turn.seed, app.id)) {
            answer.style = *fromRow;
            answer.source = "row";
        } else {
            answer.style = MemoryAppScaffold::defaultStyle;
            answer.source = "default";
        }
        return answer;
    });
}

// Stores the style, the palette or both in the app's row and carries a new style into the site
// document. Both values are checked before anything changes, so one bad value refuses the pair.
AppStyleResult MemoryAppsService::updateStyle(const std::string& appId, const std::optional<std::string>& style,
                                              const std::optional<std::string>& palette, std::stop_token) {
    // `findApp()` checks the gate as well, but only after the test for empty input; checking here
    // puts the gate ahead of the 400.
    gate_.check();
    const auto newStyle = givenValue(style);
    const auto newPalette = givenValue(palette);
    if (!newStyle && !newPalette) throw KeloError::rejected(400, "nothing_to_set");
    const KeloApp app = findApp(*state_, gate_, appId);

    return state_->withTurn([&](MemoryState::Turn& turn) {
        if (newStyle && std::ranges::find(turn.seed.styles, *newStyle, &StyleEntry::key) == turn.seed.styles.end())
            throw KeloError::rejected(400, "invalid_style");
        if (newPalette && std::ranges::find(palettes, *newPalette) == palettes.end())
            throw KeloError::rejected(400, "invalid_style");
        // The site document stays made even when the lock refuses the style below.
        const DocDetail doc = MemoryAppScaffold::ensureSiteDoc(turn, app);
        // Thrown before the row is written, so a palette sent along with a refused style is not
        // stored either. A palette alone passes the lock, because it does not touch the document.
        if (newStyle && SiteStyleText::isSiteStyleLocked(doc.content)) throw KeloError::rejected(409, "style_locked");
        MemoryAppScaffold::setAppStyleRow(turn.seed, app.id, newStyle, newPalette);
        const MemorySeed::StyleRow& row = turn.seed.appStyleRows.at(app.id);
        AppStyleResult answer{app.id, row.style, row.palette, false, std::nullopt};
        // The palette lives in the row only, so a change of palette alone ends here without a new
        // site version.
        if (!newStyle) return answer;
        const auto styled = SiteStyleText::setSiteStyle(doc.content, *newStyle);
        // The row keeps the new style even when the document's text needs no change; only the site
        // part of the answer stays unset.
        if (!styled || *styled == doc.content) return answer;
        MemoryDocsService::updateDoc(turn, doc.id, std::nullopt, *styled);
        answer.siteUpdated = true;
        answer.siteVersion = MemoryDocsService::currentDocVersion(turn.seed, doc.id);
        return answer;
    });
}

} // namespace KeloAPIKit
