#pragma once

#include "platform/code/AppPR.hpp"
#include "platform/code/BranchRule.hpp"
#include "platform/code/KeloApp.hpp"
#include "platform/collaboration/Conversation.hpp"
#include "platform/collaboration/KeloNotification.hpp"
#include "platform/collaboration/KeloTask.hpp"
#include "platform/collaboration/Message.hpp"
#include "platform/devices/Device.hpp"
#include "platform/publishing/KeloDomain.hpp"
#include "platform/publishing/KeloSite.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// The demo data the in-memory back end starts from. A plain value: copying it copies every
/// table, and a caller may change any table before handing it to the state.
struct MemorySeed {
    std::vector<Device> devices;
    std::vector<Conversation> conversations;
    /// Messages per conversation id, oldest first.
    std::map<std::string, std::vector<Message>> threads;
    std::vector<KeloTask> tasks;
    std::vector<KeloApp> apps;
    std::vector<KeloNotification> notifications;
    /// Uploaded image bytes per image id.
    std::map<std::string, std::string> images;
    /// Pull requests per app id.
    std::map<std::string, std::vector<AppPR>> appPRs;
    /// Branch protection rules per app id.
    std::map<std::string, std::vector<BranchRule>> branchRules;
    std::vector<KeloDomain> domains;
    std::vector<KeloSite> sites;

    /// The demo seed, decoded from the files compiled into the program once per process and
    /// copied on each call. Throws Support::CodingError when a file does not decode, which
    /// the seed's own test rules out.
    static MemorySeed demo();
};

/// The seed files compiled into the program, by file name ("tasks.json"): JSON in the
/// platform's wire coding, one table per file.
const std::map<std::string_view, std::string_view>& memorySeedFiles();

} // namespace KeloAPIKit
