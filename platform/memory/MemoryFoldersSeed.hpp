#pragma once

#include "platform/documents/Folder.hpp"
#include "platform/publishing/PresentationDetail.hpp"

#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// The folder tree and the two presentations every demo workspace starts with: three system
/// top-level folders (Apps, Inbox and the agent's Keloy with its three subfolders), two plain
/// ones (Clients, Reports) and one plain subfolder each under Apps and Clients. The demo has
/// four apps; the folder under Apps belongs to the first of them. Built once, on first use,
/// from the compiled-in seed files, and never changed; any thread.
struct MemoryFoldersSeed {
    static constexpr std::string_view appsId = "f-apps";
    static constexpr std::string_view clientsId = "f-clients";
    static constexpr std::string_view inboxId = "f-inbox";
    static constexpr std::string_view reportsId = "f-reports";
    static constexpr std::string_view keloyId = "f-keloy";
    static constexpr std::string_view keloyPlansId = "f-keloy-plans";
    static constexpr std::string_view keloySessionsId = "f-keloy-sessions";
    static constexpr std::string_view keloyWorkingId = "f-keloy-working";

    /// In stored order.
    static const std::vector<Folder>& folders();
    /// "p-pitch" (filed in Reports, important) and "p-onboarding" (unfiled).
    static const std::vector<PresentationDetail>& presentations();
};

} // namespace KeloAPIKit
