#pragma once

#include "platform/documents/FoldersService.hpp"
#include "platform/services/FilesService.hpp"
#include "tools/tessaly-platform/ServedCall.hpp"

#include <memory>

namespace TessalyPlatform {

/// The workspace's folder tree and stored files.
struct WorkspaceServices {
    std::shared_ptr<KeloAPIKit::FoldersService> folders;
    std::shared_ptr<KeloAPIKit::FilesService> files;
};

/// Adds the folder and file routes, every one authorised.
void addWorkspaceRoutes(httplib::Server& server, const Serve& serve, WorkspaceServices services);

} // namespace TessalyPlatform
