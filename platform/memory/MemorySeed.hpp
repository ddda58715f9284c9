#pragma once

#include "platform/account/SupportRequest.hpp"
#include "platform/account/ThemePreference.hpp"
#include "platform/account/UserProfile.hpp"
#include "platform/account/Workspace.hpp"
#include "platform/account/WorkspaceMember.hpp"
#include "platform/code/AppPR.hpp"
#include "platform/code/BranchRule.hpp"
#include "platform/code/KeloApp.hpp"
#include "platform/collaboration/Conversation.hpp"
#include "platform/collaboration/KeloNotification.hpp"
#include "platform/collaboration/KeloTask.hpp"
#include "platform/collaboration/Message.hpp"
#include "platform/collaboration/TaskComment.hpp"
#include "platform/collaboration/TaskRun.hpp"
#include "platform/devices/AgentStreamEvent.hpp"
#include "platform/devices/AgentWireFrame.hpp"
#include "platform/devices/Device.hpp"
#include "platform/devices/DeviceFileEntry.hpp"
#include "platform/devices/DeviceReplies.hpp"
#include "platform/documents/DocDetail.hpp"
#include "platform/documents/DocHistory.hpp"
#include "platform/documents/Folder.hpp"
#include "platform/publishing/KeloDomain.hpp"
#include "platform/publishing/KeloPost.hpp"
#include "platform/publishing/KeloPostAttempt.hpp"
#include "platform/publishing/KeloPostMedia.hpp"
#include "platform/publishing/KeloSite.hpp"
#include "platform/publishing/KeloSocialAccount.hpp"
#include "platform/publishing/PresentationDetail.hpp"
#include "platform/publishing/StyleEntry.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// One entry of a device listing as the seed file "device-files.json" writes it.
struct MemoryDeviceFileRow {
    std::string name;
    std::string path;
    bool isDir = false;
    std::optional<std::int64_t> size;

    DeviceFileEntry entry() const { return DeviceFileEntry{name, path, isDir, size, std::nullopt}; }
    bool operator==(const MemoryDeviceFileRow&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"name", &MemoryDeviceFileRow::name}, Field{"path", &MemoryDeviceFileRow::path},
                          Field{"is_dir", &MemoryDeviceFileRow::isDir}, Field{"size", &MemoryDeviceFileRow::size}};
    }
};

/// The demo data the in-memory back end starts from. A plain value: copying it copies every
/// table, and a caller may change any table before handing it to the state.
struct MemorySeed {
    /// A sign-in account of the demo.
    struct Account {
        std::string email;
        std::string password;
        bool operator==(const Account&) const = default;
    };
    std::vector<Account> accounts{{"maren@halvorne.example", "kelo"}};
    /// The demo user as seeded; the state answers it with the active workspace filled in.
    UserProfile profile;
    std::vector<Workspace> workspaces;
    std::vector<WorkspaceMember> members;
    std::vector<Device> devices;
    std::vector<Conversation> conversations;
    /// Messages per conversation id, oldest first.
    std::map<std::string, std::vector<Message>> threads;
    std::vector<KeloTask> tasks;
    std::vector<KeloApp> apps;
    std::vector<KeloNotification> notifications;
    /// Uploaded image bytes per image id.
    std::map<std::string, std::string> images;
    /// TV state per device id.
    std::map<std::string, DeviceTvStatus> deviceTv;
    bool needsReconsent = false;
    /// The one authenticator code the in-memory sign-in accepts.
    std::string totpCode = "424242";
    /// File text per path, per app id: the tree every branch is cut from.
    std::map<std::string, std::map<std::string, std::string>> appCode;
    /// The site document text per app id.
    std::map<std::string, std::string> appSites;
    /// Comments, oldest first, per task id.
    std::map<std::string, std::vector<TaskComment>> taskComments;
    std::map<std::string, TaskTimeInStatus> taskTime;
    std::map<std::string, TaskTokenCost> taskTokens;
    /// Agent runs, newest first, per task id.
    std::map<std::string, std::vector<TaskRun>> taskRuns;
    /// Pull requests per app id.
    std::map<std::string, std::vector<AppPR>> appPRs;
    /// Branch protection rules per app id.
    /// The names of the checks each app's CI runs, per app id.
    std::map<std::string, std::vector<std::string>> appChecks;
    std::map<std::string, std::vector<BranchRule>> branchRules;
    bool deployOnMerge = true;
    /// Social posts, newest made first.
    std::vector<KeloPost> posts;
    /// Media of a post in position order, per post id.
    std::map<std::string, std::vector<KeloPostMedia>> postMedia;
    /// Delivery attempts, per post id.
    std::map<std::string, std::vector<KeloPostAttempt>> postAttempts;
    /// The linked accounts posts may go to.
    std::vector<KeloSocialAccount> socialAccounts;
    /// The style catalogue app styles are checked against.
    std::vector<StyleEntry> styles;
    /// An app's chosen style key and palette.
    struct StyleRow {
        std::string style;
        std::string palette;
        bool operator==(const StyleRow&) const = default;
    };
    /// Style rows per app id; none in the demo.
    std::map<std::string, StyleRow> appStyleRows;
    ThemePreference theme{std::string(ThemePreference::system)};
    /// The account's support requests, newest first.
    std::vector<SupportRequest> supportRequests;
    std::vector<KeloDomain> domains;
    /// Domain names that count as connected to another account.
    std::set<std::string> domainsTakenElsewhere;
    std::vector<KeloSite> sites;
    std::vector<KeloConnectableProvider> connectableProviders;
    /// The workspace documents, in stored order (newest made first).
    std::vector<DocDetail> docs;
    /// History entries per document id, newest first.
    std::map<std::string, std::vector<DocHistoryEntry>> docHistory;
    /// Stored text per version number, per document id.
    std::map<std::string, std::map<std::int64_t, std::string>> docVersions;
    /// The folder tree, in stored order (new folders appended).
    std::vector<Folder> folders;
    std::vector<PresentationDetail> presentations;
    /// Where a document made without a folder goes: "current", "inbox" or a folder id.
    std::string docsNewLocation = "current";
    /// What each device serves, per directory path, per device id.
    std::map<std::string, std::map<std::string, std::vector<DeviceFileEntry>>> deviceFiles;
    /// File text per path, the same for every device.
    std::map<std::string, std::string> deviceFileContents;
    /// Frames the agent plays for every request instead of its echo; none in the demo.
    std::optional<std::vector<AgentWireFrame>> agentScript;
    /// When set, the agent refuses every request with it; none in the demo.
    std::optional<AgentRejection> agentRejection;

    /// The demo seed, decoded from the files compiled into the program once per process and
    /// copied on each call. Throws Support::CodingError when a file does not decode, which
    /// the seed's own test rules out.
    static MemorySeed demo();
};

/// The seed files compiled into the program, by file name ("tasks.json"): JSON in the
/// platform's wire coding, one table per file.
const std::map<std::string_view, std::string_view>& memorySeedFiles();

} // namespace KeloAPIKit

// Coded once, in MemorySeed.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::MemoryDeviceFileRow>;
