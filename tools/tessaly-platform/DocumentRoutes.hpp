#pragma once

#include "platform/documents/DocsService.hpp"
#include "tools/tessaly-platform/ServedCall.hpp"

#include <memory>

namespace TessalyPlatform {

/// The documents, their versions, blocks, sharing and files under "/api/docs", every route
/// authorised. Added after the folder routes, whose "/api/docs/folders" would otherwise read as
/// a document id.
void addDocumentRoutes(httplib::Server& server, const Serve& serve, std::shared_ptr<KeloAPIKit::DocsService> docs);

} // namespace TessalyPlatform
