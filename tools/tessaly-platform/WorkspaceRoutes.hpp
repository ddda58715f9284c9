#pragma once

#include "platform/documents/FoldersService.hpp"
#include "platform/memory/MemoryFilesService.hpp"
#include "tools/tessaly-platform/ServedCall.hpp"

#include <memory>

namespace TessalyPlatform {

/// The workspace's folder tree and stored files.
struct WorkspaceServices {
    std::shared_ptr<KeloAPIKit::FoldersService> folders;
    /// The in-memory one, which also hands back what was uploaded.
    std::shared_ptr<KeloAPIKit::MemoryFilesService> files;
};

/// Adds the folder and file routes, every one authorised.
void addWorkspaceRoutes(httplib::Server& server, const Serve& serve, WorkspaceServices services);

} // namespace TessalyPlatform
