/*
 * Checks the demo seed at two levels. First the seed files are decoded into their record types and
 * encoded again, which finds keys that are misspelt, unknown or missing; tableTypes maps a file
 * name to that round trip. Then the tests look at MemorySeed::demo() itself: its counts, the
 * references between its tables, and the totals and positions it has to keep. The tests share the
 * constant table but no seed, because each call of demo() gives a fresh one.
 */
#include "platform/memory/MemorySeed.hpp"

#include "platform/account/DocsSettings.hpp"
#include "platform/memory/MemoryState.hpp"

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/CodingError.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

namespace KeloAPIKit {
namespace {

// The wire decoders take unknown keys in silence and defaults for missing ones, so a seed file
// is checked by decoding it and writing it back: a key the record does not know disappears, a
// missing key comes back with its default, and either way the two differ. Absent optional
// values are written as null, which the files leave out.
nlohmann::json withoutNulls(const nlohmann::json& json) {
    // Array elements are kept even when they are null, because dropping them would shift the later
    // positions. Null members are removed from objects, at any depth: {"a": null, "b": [null,
    // {"c": null}]} becomes {"b": [null, {}]}.
    if (json.is_array()) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& element : json) array.push_back(withoutNulls(element));
        return array;
    }
    if (!json.is_object()) return json;
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : json.items()) {
        // A seed file that spells out a null member therefore fails the comparison: the null is
        // gone from the rewritten side but still there in the file.
        if (!value.is_null()) object[key] = withoutNulls(value);
    }
    return object;
}

// The detour through dump and parse gives a value of the same JSON type as the file, so the
// comparison is about what would be written. The order of keys plays no part in it.
template <typename T> nlohmann::json rewritten(const nlohmann::json& json) {
    return withoutNulls(nlohmann::json::parse(KeloWire::encode(KeloWire::decode<T>(json)).dump()));
}

using Rewrite = std::function<nlohmann::json(const nlohmann::json&)>;

// True when `json` decodes (a required key may not be missing) and is written back unchanged.
bool readsBackKeyForKey(const Rewrite& rewrite, const nlohmann::json& json) {
    // A decoding failure counts as a difference. Other exceptions pass through and fail the
    // calling test.
    try {
        return rewrite(json) == json;
    } catch (const Support::CodingError&) {
        return false;
    }
}

const std::map<std::string, Rewrite>& tableTypes() {
    // Built once, on the first call, and kept until the program ends, so references and iterators
    // into it stay valid in the tests. A new seed file needs an entry here, or the test over all
    // files stops at it.
    static const std::map<std::string, Rewrite> types{
        {"app-checks.json", rewritten<std::map<std::string, std::vector<std::string>>>},
        {"app-code.json", rewritten<std::map<std::string, std::map<std::string, std::string>>>},
        {"app-prs.json", rewritten<std::map<std::string, std::vector<AppPR>>>},
        {"app-sites.json", rewritten<std::map<std::string, std::string>>},
        {"connectable-providers.json", rewritten<std::vector<KeloConnectableProvider>>},
        {"device-tv.json", rewritten<std::map<std::string, DeviceTvStatus>>},
        {"domains-taken-elsewhere.json", rewritten<std::vector<std::string>>},
        {"task-comments.json", rewritten<std::map<std::string, std::vector<TaskComment>>>},
        {"task-runs.json", rewritten<std::map<std::string, std::vector<TaskRun>>>},
        {"task-time.json", rewritten<std::map<std::string, TaskTimeInStatus>>},
        {"task-tokens.json", rewritten<std::map<std::string, TaskTokenCost>>},
        {"apps.json", rewritten<std::vector<KeloApp>>},
        {"branch-rules.json", rewritten<std::map<std::string, std::vector<BranchRule>>>},
        {"conversations.json", rewritten<std::vector<Conversation>>},
        {"devices.json", rewritten<std::vector<Device>>},
        {"docs-settings.json", rewritten<DocsSettings>},
        {"domains.json", rewritten<std::vector<KeloDomain>>},
        {"members.json", rewritten<std::vector<WorkspaceMember>>},
        {"notifications.json", rewritten<std::vector<KeloNotification>>},
        {"profile.json", rewritten<UserProfile>},
        {"sites.json", rewritten<std::vector<KeloSite>>},
        {"tasks.json", rewritten<std::vector<KeloTask>>},
        {"theme.json", rewritten<ThemePreference>},
        {"threads.json", rewritten<std::map<std::string, std::vector<Message>>>},
        {"docs.json", rewritten<std::vector<DocDetail>>},
        {"doc-history.json", rewritten<std::map<std::string, std::vector<DocHistoryEntry>>>},
        {"doc-versions.json", rewritten<std::map<std::string, std::map<std::string, std::string>>>},
        {"folders.json", rewritten<std::vector<Folder>>},
        {"presentations.json", rewritten<std::vector<PresentationDetail>>},
        {"device-files.json",
         rewritten<std::map<std::string, std::map<std::string, std::vector<MemoryDeviceFileRow>>>>},
        {"device-file-contents.json", rewritten<std::map<std::string, std::string>>},
        {"workspaces.json", rewritten<std::vector<Workspace>>},
    };
    return types;
}

TEST(MemorySeedTest, EverySeedFileReadsBackKeyForKey) {
    std::set<std::string> files;
    for (const auto& [name, text] : memorySeedFiles()) {
        SCOPED_TRACE(std::string(name));
        files.insert(std::string(name));
        const auto type = tableTypes().find(std::string(name));
        // This has to stop the test, because the iterator is dereferenced below.
        ASSERT_NE(type, tableTypes().end()) << "a seed file without a record type";
        const nlohmann::json file = nlohmann::json::parse(text);
        EXPECT_EQ(type->second(file), file); // shows the difference
        EXPECT_TRUE(readsBackKeyForKey(type->second, file));
    }
    // Each file name was found in the table, so equal counts mean equal sets of names. A table
    // entry whose file is gone shows up here.
    EXPECT_EQ(files.size(), tableTypes().size());
}

TEST(MemorySeedTest, TheKeyForKeyCheckCatchesAnUnknownAndAMissingKey) {
    const nlohmann::json notifications = nlohmann::json::parse(memorySeedFiles().at("notifications.json"));
    const Rewrite& rewrite = tableTypes().at("notifications.json");

    // The untouched file has to pass first; otherwise the failures expected below would prove
    // nothing about the tampering.
    ASSERT_TRUE(readsBackKeyForKey(rewrite, notifications));

    // The decoder ignores "unread" and so it is not written back: the rewritten element has one
    // key less than the input.
    nlohmann::json unknown = notifications;
    unknown[0]["unread"] = true;
    EXPECT_FALSE(readsBackKeyForKey(rewrite, unknown));

    // Erasing a required key is meant for the catch branch of readsBackKeyForKey; erasing a
    // defaulted one, as in the next case, for the comparison.
    nlohmann::json missingRequired = notifications;
    missingRequired[0].erase("read");
    EXPECT_FALSE(readsBackKeyForKey(rewrite, missingRequired));

    // An absent "reactions" gets its default and is written back, so the rewritten side has a key
    // the input lacks. The erase must hit a key that is there: if the file had none, nothing would
    // change and the check would return true.
    nlohmann::json missingDefaulted = nlohmann::json::parse(memorySeedFiles().at("threads.json"));
    missingDefaulted["c-launch"][0].erase("reactions");
    EXPECT_FALSE(readsBackKeyForKey(tableTypes().at("threads.json"), missingDefaulted));

    nlohmann::json misspelt = notifications;
    // The value is copied to the wrong name before the right one is erased. The misspelling then
    // brings both faults at once: an unknown createdAt and a missing created_at.
    misspelt[0]["createdAt"] = misspelt[0]["created_at"];
    misspelt[0].erase("created_at");
    EXPECT_FALSE(readsBackKeyForKey(rewrite, misspelt));
}

TEST(MemorySeedTest, TheDemoHasItsCounts) {
    const MemorySeed seed = MemorySeed::demo();
    // The counts are exact, so adding or removing a demo record needs a change here too. Where a
    // table is read with at, a missing id throws and fails the test as well.
    EXPECT_EQ(seed.devices.size(), 4u);
    EXPECT_EQ(seed.conversations.size(), 2u);
    EXPECT_EQ(seed.threads.size(), 2u);
    EXPECT_EQ(seed.tasks.size(), 7u);
    EXPECT_EQ(seed.apps.size(), 4u);
    EXPECT_EQ(seed.notifications.size(), 1u);
    EXPECT_FALSE(seed.notifications.front().read);
    EXPECT_TRUE(seed.images.empty());
    EXPECT_EQ(seed.domains.size(), 2u);
    EXPECT_EQ(seed.sites.size(), 3u);
    EXPECT_EQ(seed.appPRs.at("a-3").size(), 2u);
    EXPECT_EQ(seed.branchRules.at("a-3").size(), 1u);
    EXPECT_EQ(seed.accounts.size(), 1u);
    EXPECT_EQ(seed.accounts.front().password.size(), 4u);
    EXPECT_EQ(seed.appCode.size(), 3u);
    EXPECT_EQ(seed.appCode.at("a-1").size(), 4u);
    // This counts the bytes of the stored site text, so an edit that changes its length shows up
    // here.
    EXPECT_EQ(seed.appSites.at("a-3").size(), 558u);
    EXPECT_EQ(seed.taskComments.at("t-6").size(), 2u);
    EXPECT_EQ(seed.taskRuns.at("t-6").size(), 2u);
    EXPECT_EQ(seed.deviceTv.at("d-mini").services.size(), 2u);
    EXPECT_EQ(seed.domainsTakenElsewhere.size(), 1u);
    EXPECT_EQ(seed.connectableProviders.size(), 4u);
    EXPECT_EQ(seed.totpCode.size(), 6u);
    EXPECT_TRUE(seed.deployOnMerge);
    EXPECT_FALSE(seed.needsReconsent);
    EXPECT_EQ(seed.docs.size(), 2u);
    EXPECT_EQ(seed.docHistory.at("doc-1").size(), 3u);
    EXPECT_EQ(seed.docVersions.at("doc-1").size(), 2u);
    EXPECT_EQ(seed.folders.size(), 10u);
    EXPECT_EQ(seed.presentations.size(), 2u);
    EXPECT_EQ(seed.docsNewLocation, "current");
    EXPECT_EQ(seed.deviceFiles.at("d-mbp").size(), 2u);
    EXPECT_EQ(seed.deviceFileContents.size(), 1u);
    EXPECT_FALSE(seed.agentScript);
    EXPECT_FALSE(seed.agentRejection);
    EXPECT_EQ(seed.workspaces.size(), 2u);
    EXPECT_EQ(seed.members.size(), 3u);
    EXPECT_EQ(seed.theme.preference, "system");
    EXPECT_TRUE(seed.supportRequests.empty());
}

TEST(MemorySeedTest, WorkspaceTablesAgreeWithEachOther) {
    const MemorySeed seed = MemorySeed::demo();
    // The one document with history: its current content is its newest version.
    EXPECT_EQ(seed.docs.at(0).id, "doc-1");
    // The history is newest first: its front is version 3 of three entries, and its title must
    // equal the document's current one.
    EXPECT_EQ(seed.docHistory.at("doc-1").front().versionNo, 3);
    EXPECT_EQ(seed.docHistory.at("doc-1").front().title, seed.docs.at(0).title);
    // Every filed document and presentation, and every parent, names a seeded folder.
    std::set<std::string> folders;
    // The ids are gathered before the checks start, so a folder may be listed ahead of its parent.
    for (const Folder& folder : seed.folders) folders.insert(folder.id);
    // Having no folder is allowed. That test comes first, because an empty optional may not be
    // dereferenced.
    for (const DocDetail& doc : seed.docs) EXPECT_TRUE(!doc.folderId || folders.contains(*doc.folderId));
    for (const auto& deck : seed.presentations) EXPECT_TRUE(!deck.folderId || folders.contains(*deck.folderId));
    for (const Folder& folder : seed.folders) EXPECT_TRUE(!folder.parentId || folders.contains(*folder.parentId));
    // The apps folder is named after the first demo app.
    EXPECT_TRUE(folders.contains("f-apps-" + seed.apps.at(0).slug));
    // The listed file the device serves has a text.
    EXPECT_TRUE(seed.deviceFileContents.contains(seed.deviceFiles.at("d-mbp").at("/Users/maren").at(1).path));
}

TEST(MemorySeedTest, TheDemoUserSignsInToTheTeamWorkspace) {
    const MemorySeed seed = MemorySeed::demo();
    ASSERT_EQ(seed.accounts.size(), 1u);
    EXPECT_EQ(seed.accounts.front().email, seed.profile.email);
    // The profile points at the team workspace, which must come first in the list, with the
    // personal one after it.
    EXPECT_EQ(seed.profile.teamId, "ws-halvorne");
    EXPECT_EQ(seed.workspaces.at(0).id, "ws-halvorne");
    EXPECT_FALSE(seed.workspaces.at(0).isPersonal);
    EXPECT_EQ(seed.workspaces.at(1).id, "ws-personal");
    EXPECT_TRUE(seed.workspaces.at(1).isPersonal);

    // Exactly one member row is the user's own, and it carries the profile's id and name.
    ASSERT_EQ(std::ranges::count_if(seed.members, &WorkspaceMember::isSelf), 1);
    // With the count asserted to be one, finding isSelf set on the front row also means that no
    // later row has it.
    const WorkspaceMember& self = seed.members.front();
    EXPECT_TRUE(self.isSelf);
    EXPECT_EQ(self.id, seed.profile.userId);
    EXPECT_EQ(self.name, seed.profile.displayName);
    EXPECT_EQ(self.email, seed.profile.email);
    // The colleague of the direct conversation and of the mention is the second member.
    EXPECT_EQ(seed.members.at(1).id, "u-" + seed.conversations.front().id.substr(2));
    // The comparison uses the first five characters of the member's name, so the title has to open
    // with them.
    EXPECT_TRUE(seed.notifications.front().title.starts_with(seed.members.at(1).name.substr(0, 5)));

    // Builds a state to see the profile as read through it: the team stays the same, and the
    // workspace name and task count agree with the seeded workspace and the seven tasks.
    const MemoryState state(seed);
    EXPECT_EQ(state.activeWorkspaceId(), "ws-halvorne");
    const UserProfile profile = state.currentProfile();
    EXPECT_EQ(profile.teamId, "ws-halvorne");
    EXPECT_EQ(profile.workspaceName, "Halvorne");
    EXPECT_EQ(profile.taskCount, 7);
}

TEST(MemorySeedTest, TheAgentTaskCarriesItsTimeAndTokenTotals) {
    const MemorySeed seed = MemorySeed::demo();
    const TaskTimeInStatus& time = seed.taskTime.at("t-6");
    // The nine stage times have to add up to the total of 114000 seconds, which is 31 hours and 40
    // minutes. Changing one stage means changing totalSec as well.
    EXPECT_EQ(time.todoSec + time.researchSec + time.planSec + time.designSec + time.breakdownSec + time.buildSec +
                  time.verifySec + time.deploySec + time.doneSec,
              time.totalSec);
    EXPECT_EQ(time.totalSec, 114000);
    const TaskTokenCost& tokens = seed.taskTokens.at("t-6");
    // The total is reached in two ways: input plus output, and estimate plus variance. The
    // variance is thus total minus estimate, positive when more was used than estimated. Both
    // optionals must be set, as they are dereferenced unchecked.
    EXPECT_EQ(tokens.tokensIn + tokens.tokensOut, tokens.total);
    EXPECT_EQ(*tokens.estimated + *tokens.variance, tokens.total);
    // Of the two runs, run-2 has to come first, so code that takes the front entry gets this one.
    EXPECT_EQ(seed.taskRuns.at("t-6").front().id, "run-2");
}

TEST(MemorySeedTest, TheBeachReportSiteIsBuiltOfClosedBlocks) {
    // The text is copied, because the seed is a temporary that ends with this statement and the
    // string views below point into the text.
    const std::string site = MemorySeed::demo().appSites.at("a-3");
    EXPECT_TRUE(site.starts_with("::site\nname: Beach Report\n"));
    EXPECT_TRUE(site.ends_with("::"));
    EXPECT_NE(site.find("::page[route=\"/about\" title=\"About\"]"), std::string::npos);
    int depth = 0;
    std::size_t start = 0;
    // Walks the text line by line. No line break follows the last line, so find gives npos and min
    // turns that into the end of the text; start then becomes the size plus one and the loop ends.
    // With "::site" as the first line, the first round has start 0 and end 6, and the next one
    // begins at 7.
    while (start <= site.size()) {
        const std::size_t end = std::min(site.find('\n', start), site.size());
        const std::string_view line(site.data() + start, end - start);
        // A bare "::" closes a block. It has to be tested first, because it also starts with "::"
        // and would otherwise count as an opening.
        if (line == "::") {
            --depth;
            // Checked at each close, because a block closed before it was opened could still leave
            // a depth of 0 at the end.
            ASSERT_GE(depth, 0);
        } else if (line.starts_with("::")) {
            ++depth;
        }
        start = end + 1;
    }
    EXPECT_EQ(depth, 0);
}

TEST(MemorySeedTest, TheDemoKeepsTheRelationsItsServicesRelyOn) {
    const MemorySeed seed = MemorySeed::demo();
    std::vector<std::string> taskIds, appIds, siteIds, deviceIds;
    for (const KeloTask& task : seed.tasks) taskIds.push_back(task.id);
    for (const KeloApp& app : seed.apps) appIds.push_back(app.id);
    for (const KeloSite& site : seed.sites) siteIds.push_back(site.id);
    for (const Device& device : seed.devices) deviceIds.push_back(device.id);
    // The order is part of the check, since records are also taken by position below: t-6 at index
    // 5 and a-4 at index 3.
    EXPECT_EQ(taskIds, (std::vector<std::string>{"t-1", "t-2", "t-3", "t-4", "t-5", "t-6", "t-7"}));
    EXPECT_EQ(appIds, (std::vector<std::string>{"a-1", "a-2", "a-3", "a-4"}));
    EXPECT_EQ(siteIds, (std::vector<std::string>{"site-1", "site-2", "site-empty"}));
    EXPECT_EQ(deviceIds, (std::vector<std::string>{"d-mini", "d-mbp", "d-gx10", "d-air"}));

    const KeloTask& agentTask = seed.tasks.at(5);
    EXPECT_EQ(agentTask.assignee, "keloy");
    EXPECT_EQ(agentTask.runStatus, "running");

    const KeloApp& unprovisioned = seed.apps.at(3);
    EXPECT_FALSE(unprovisioned.repoProvisioned);
    EXPECT_EQ(unprovisioned.cloneUrl, std::nullopt);
    // Unlike the fourth app, the first three have a clone address that ends in their slug. The
    // assertion guards the dereference after it.
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(seed.apps[i].cloneUrl);
        EXPECT_TRUE(seed.apps[i].cloneUrl->ends_with("/code/" + seed.apps[i].slug + ".git"));
    }

    // The direct conversation is named after its member: "c-<first name>" beside "u-<first name>".
    const Conversation& direct = seed.conversations.front();
    EXPECT_EQ(direct.kind, "dm");
    const Message& opener = seed.threads.at(direct.id).front();
    // Dropping the two-character prefix from both ids leaves the name they share. The opening
    // message must have a userId, and its text doubles as the conversation's snippet, so the two
    // have to be edited together.
    EXPECT_EQ(direct.id.substr(2), opener.userId->substr(2));
    EXPECT_EQ(direct.snippet, opener.content);

    // Simulated checks of a-3 are judged against this pair: pull request 12 and the rule that
    // requires "unit".
    const AppPR& agentPR = seed.appPRs.at("a-3").front();
    EXPECT_EQ(agentPR.prNumber, 12);
    EXPECT_TRUE(agentPR.isIlko);
    EXPECT_EQ(seed.branchRules.at("a-3").front().requiredChecks, (std::vector<std::string>{"unit"}));
    EXPECT_EQ(seed.domains.front().siteId, "site-1");
}

TEST(MemorySeedTest, EachDemoIsACopyOfItsOwn) {
    MemorySeed first = MemorySeed::demo();
    // Clearing the tasks of one seed must not reach the next. If demo() handed out shared data,
    // the count below would be 0.
    first.tasks.clear();
    EXPECT_EQ(MemorySeed::demo().tasks.size(), 7u);
}

} // namespace
} // namespace KeloAPIKit
