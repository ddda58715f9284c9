#pragma once

#include "platform/documents/MembersService.hpp"
#include "platform/documents/NotificationsService.hpp"
#include "platform/documents/PresentationsService.hpp"
#include "platform/documents/SearchService.hpp"
#include "platform/services/MessagesService.hpp"
#include "tools/tessaly-platform/ServedCall.hpp"

#include <memory>

namespace TessalyPlatform {

/// What the workspace shares beside its documents.
struct CollaborationServices {
    std::shared_ptr<KeloAPIKit::PresentationsService> presentations;
    std::shared_ptr<KeloAPIKit::NotificationsService> notifications;
    std::shared_ptr<KeloAPIKit::SearchService> search;
    std::shared_ptr<KeloAPIKit::MembersService> members;
    std::shared_ptr<KeloAPIKit::MessagesService> messages;
};

/// Adds the presentation, notification, search, member and chat routes (with the image fetch
/// of message attachments), every one authorised.
void addCollaborationRoutes(httplib::Server& server, const Serve& serve, CollaborationServices services);

} // namespace TessalyPlatform
