#pragma once

#include "platform/account/AccountService.hpp"
#include "platform/account/AuthService.hpp"
#include "platform/documents/DocsService.hpp"
#include "platform/documents/EventsService.hpp"
#include "platform/documents/FoldersService.hpp"
#include "platform/documents/MembersService.hpp"
#include "platform/documents/NotificationsService.hpp"
#include "platform/documents/PresentationsService.hpp"
#include "platform/documents/SearchService.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/publishing/StylesService.hpp"
#include "platform/services/AgentService.hpp"
#include "platform/services/AppsService.hpp"
#include "platform/services/DeliveryService.hpp"
#include "platform/services/DevicesService.hpp"
#include "platform/services/DomainsService.hpp"
#include "platform/services/FilesService.hpp"
#include "platform/services/GameCatalogService.hpp"
#include "platform/services/MessagesService.hpp"
#include "platform/services/PostsService.hpp"
#include "platform/services/SitesService.hpp"
#include "platform/services/TasksService.hpp"

#include <memory>

namespace KeloAPIKit {

/// Every platform service the rest of the system works against, one getter per service, and the
/// platform's web origin. Live over HTTP, or in memory. Held as std::shared_ptr; any thread.
/// A back end that leaves out the account, delivery or styles hands out a new unavailable service
/// for it.
class KeloBackend {
public:
    virtual ~KeloBackend() = default;

    /// Sign-in and the stored token pair: the session's only way to the platform.
    virtual std::shared_ptr<AuthService> auth() const = 0;
    virtual std::shared_ptr<DocsService> docs() const = 0;
    virtual std::shared_ptr<TasksService> tasks() const = 0;
    virtual std::shared_ptr<AppsService> apps() const = 0;
    virtual std::shared_ptr<FilesService> files() const = 0;
    virtual std::shared_ptr<MessagesService> messages() const = 0;
    virtual std::shared_ptr<MembersService> members() const = 0;
    virtual std::shared_ptr<NotificationsService> notifications() const = 0;
    virtual std::shared_ptr<EventsService> events() const = 0;
    virtual std::shared_ptr<SearchService> search() const = 0;
    virtual std::shared_ptr<DevicesService> devices() const = 0;
    virtual std::shared_ptr<AgentService> agent() const = 0;
    virtual std::shared_ptr<AccountService> account() const;
    virtual std::shared_ptr<DomainsService> domains() const = 0;
    virtual std::shared_ptr<SitesService> sites() const = 0;
    virtual std::shared_ptr<DeliveryService> delivery() const;
    virtual std::shared_ptr<GameCatalogService> gameCatalog() const = 0;
    virtual std::shared_ptr<PostsService> posts() const = 0;
    virtual std::shared_ptr<FoldersService> folders() const = 0;
    virtual std::shared_ptr<PresentationsService> presentations() const = 0;
    virtual std::shared_ptr<StylesService> styles() const;
    virtual URL webOrigin() const = 0;
};

} // namespace KeloAPIKit
