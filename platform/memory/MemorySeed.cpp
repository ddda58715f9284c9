/*
 * Builds the demo data set from JSON texts looked up by file name, plus styles, folders and decks
 * that come from code. table finds, parses and decodes one file into the type asked for, and
 * decodedDemo fills the seed's fields with the results. demo does this work once per process and
 * hands out copies.
 */
#include "platform/memory/MemorySeed.hpp"

#include "platform/account/DocsSettings.hpp"
#include "platform/foundation/KeloWire.hpp"
#include "platform/memory/MemoryFoldersSeed.hpp"
#include "platform/memory/MemoryStyleCatalogue.hpp"
#include "support/coding/RecordCoder.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace KeloAPIKit {

namespace {

// T must fit the shape of the file's JSON, as it alone decides how the text is decoded. A missing
// name throws logic_error and malformed text throws from the parser; either one ends the whole
// build, so no half-filled seed gets out.
template <typename T> T table(std::string_view file) {
    const auto& files = memorySeedFiles();
    const auto found = files.find(file);
    if (found == files.end()) throw std::logic_error("the demo seed has no file " + std::string(file));
    return KeloWire::decode<T>(nlohmann::json::parse(found->second));
}

MemorySeed decodedDemo() {
    MemorySeed seed;
    seed.profile = table<UserProfile>("profile.json");
    seed.workspaces = table<std::vector<Workspace>>("workspaces.json");
    seed.members = table<std::vector<WorkspaceMember>>("members.json");
    seed.theme = table<ThemePreference>("theme.json");
    // Only the location for new documents is kept from this file.
    seed.docsNewLocation = table<DocsSettings>("docs-settings.json").newLocation;
    seed.devices = table<std::vector<Device>>("devices.json");
    seed.conversations = table<std::vector<Conversation>>("conversations.json");
    seed.threads = table<std::map<std::string, std::vector<Message>>>("threads.json");
    seed.tasks = table<std::vector<KeloTask>>("tasks.json");
    seed.apps = table<std::vector<KeloApp>>("apps.json");
    seed.notifications = table<std::vector<KeloNotification>>("notifications.json");
    seed.appPRs = table<std::map<std::string, std::vector<AppPR>>>("app-prs.json");
    seed.branchRules = table<std::map<std::string, std::vector<BranchRule>>>("branch-rules.json");
    seed.posts = table<std::vector<KeloPost>>("posts.json");
    seed.postMedia = table<std::map<std::string, std::vector<KeloPostMedia>>>("post-media.json");
    seed.postAttempts = table<std::map<std::string, std::vector<KeloPostAttempt>>>("post-attempts.json");
    seed.socialAccounts = table<std::vector<KeloSocialAccount>>("social-accounts.json");
    seed.styles = MemoryStyleCatalogue::builtinStyles();
    seed.domains = table<std::vector<KeloDomain>>("domains.json");
    seed.sites = table<std::vector<KeloSite>>("sites.json");
    seed.deviceTv = table<std::map<std::string, DeviceTvStatus>>("device-tv.json");
    seed.appCode = table<std::map<std::string, std::map<std::string, std::string>>>("app-code.json");
    seed.appSites = table<std::map<std::string, std::string>>("app-sites.json");
    seed.taskComments = table<std::map<std::string, std::vector<TaskComment>>>("task-comments.json");
    seed.taskTime = table<std::map<std::string, TaskTimeInStatus>>("task-time.json");
    seed.taskTokens = table<std::map<std::string, TaskTokenCost>>("task-tokens.json");
    seed.taskRuns = table<std::map<std::string, std::vector<TaskRun>>>("task-runs.json");
    seed.appChecks = table<std::map<std::string, std::vector<std::string>>>("app-checks.json");
    const auto taken = table<std::vector<std::string>>("domains-taken-elsewhere.json");
    // The names are decoded as a plain list first, and the seed's own container is then filled
    // from that range.
    seed.domainsTakenElsewhere = {taken.begin(), taken.end()};
    seed.connectableProviders = table<std::vector<KeloConnectableProvider>>("connectable-providers.json");
    seed.docs = table<std::vector<DocDetail>>("docs.json");
    seed.docHistory = table<std::map<std::string, std::vector<DocHistoryEntry>>>("doc-history.json");
    for (const auto& [doc, versions] :
         table<std::map<std::string, std::map<std::string, std::string>>>("doc-versions.json")) {
        // JSON object keys are text, so a version number arrives as "12" and is turned into 12
        // here. stoll throws for a key that does not start with a number, which makes the build
        // fail.
        for (const auto& [number, text] : versions) seed.docVersions[doc][std::stoll(number)] = text;
    }
    for (const auto& [device, listings] :
         table<std::map<std::string, std::map<std::string, std::vector<MemoryDeviceFileRow>>>>("device-files.json")) {
        for (const auto& [path, rows] : listings) {
            // Indexing creates the entry before any row is added, so a path listed with no rows
            // stays known as an empty listing instead of being absent.
            auto& entries = seed.deviceFiles[device][path];
            for (const MemoryDeviceFileRow& row : rows) entries.push_back(row.entry());
        }
    }
    seed.deviceFileContents = table<std::map<std::string, std::string>>("device-file-contents.json");
    seed.folders = MemoryFoldersSeed::folders();
    seed.presentations = MemoryFoldersSeed::presentations();
    return seed;
}

} // namespace

MemorySeed MemorySeed::demo() {
    // A function-local static is initialised once, even when several threads arrive together. If
    // decoding throws, it stays uninitialised and the next call tries again.
    static const MemorySeed decoded = decodedDemo();
    // Returned by value, so a caller can change its seed without affecting the cached one or a
    // seed handed out elsewhere.
    return decoded;
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::MemoryDeviceFileRow>;
