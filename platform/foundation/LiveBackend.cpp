/*
 * Wires one HTTP client and one stream transport together and hands them to the service objects
 * that callers ask for. The first constructor builds the transports itself and delegates to the
 * second, which does the actual set-up. After that the getters only read the members, each
 * wrapping the shared client in a fresh service; the events and agent services receive the stream
 * transport as well.
 */
#include "platform/foundation/LiveBackend.hpp"

#include "platform/account/LiveAccountService.hpp"
#include "platform/account/LiveAuthService.hpp"
#include "platform/documents/LiveDocsService.hpp"
#include "platform/documents/LiveEventsService.hpp"
#include "platform/documents/LiveFoldersService.hpp"
#include "platform/documents/LiveMembersService.hpp"
#include "platform/documents/LiveNotificationsService.hpp"
#include "platform/documents/LivePresentationsService.hpp"
#include "platform/documents/LiveSearchService.hpp"
#include "platform/publishing/LiveStylesService.hpp"
#include "platform/services/LiveAgentService.hpp"
#include "platform/services/LiveAppsService.hpp"
#include "platform/services/LiveDeliveryService.hpp"
#include "platform/services/LiveDevicesService.hpp"
#include "platform/services/LiveDomainsService.hpp"
#include "platform/services/LiveFilesService.hpp"
#include "platform/services/LiveGameCatalogService.hpp"
#include "platform/services/LiveMessagesService.hpp"
#include "platform/services/LivePostsService.hpp"
#include "platform/services/LiveSitesService.hpp"
#include "platform/services/LiveTasksService.hpp"
#include "platform/foundation/CurlTransport.hpp"

namespace KeloAPIKit {

// The two limits shape the ordinary transport only; the streams' transport takes no argument and
// so is unaffected by them. Both transports are new for each back end built this way.
LiveBackend::LiveBackend(KeloEnvironment environment, std::shared_ptr<CredentialStore> credentials, double requestTimeout,
                         double resourceTimeout, std::shared_ptr<Support::NotificationCenter> notifications)
    : LiveBackend(environment, std::make_shared<CurlTransport>(CurlTransport::ordinary(requestTimeout, resourceTimeout)),
                  std::make_shared<CurlTransport>(CurlTransport::streams()), std::move(credentials),
                  std::move(notifications)) {}

// The members are initialised in the order the class declares them: client_, environment_,
// streamTransport_. The client therefore has to copy the environment and both transport pointers,
// because the later initialisers move from the same parameters; declaring client_ last would hand
// it emptied ones. With a null streamTransport the client still receives that null, while
// streamTransport_ falls back to the ordinary transport and is null only if both are.
LiveBackend::LiveBackend(KeloEnvironment environment, std::shared_ptr<HTTPTransport> transport,
                         std::shared_ptr<HTTPTransport> streamTransport, std::shared_ptr<CredentialStore> credentials,
                         std::shared_ptr<Support::NotificationCenter> notifications)
    : client_(std::make_shared<KeloHTTPClient>(environment, transport, streamTransport, std::move(credentials),
                                               std::move(notifications))),
      environment_(std::move(environment)), streamTransport_(streamTransport ? std::move(streamTransport) : std::move(transport)) {}

// The service takes its own reference to the client, so it can outlive this back end.
std::shared_ptr<AuthService> LiveBackend::auth() const {
    return std::make_shared<LiveAuthService>(client_);
}

std::shared_ptr<DocsService> LiveBackend::docs() const {
    return std::make_shared<LiveDocsService>(client_);
}

std::shared_ptr<TasksService> LiveBackend::tasks() const {
    return std::make_shared<LiveTasksService>(client_);
}

std::shared_ptr<AppsService> LiveBackend::apps() const {
    return std::make_shared<LiveAppsService>(client_);
}

std::shared_ptr<FilesService> LiveBackend::files() const {
    return std::make_shared<LiveFilesService>(client_);
}

std::shared_ptr<MessagesService> LiveBackend::messages() const {
    return std::make_shared<LiveMessagesService>(client_);
}

std::shared_ptr<MembersService> LiveBackend::members() const {
    return std::make_shared<LiveMembersService>(client_);
}

// The NotificationCenter given to the constructor is not passed here; it went to the client alone.
std::shared_ptr<NotificationsService> LiveBackend::notifications() const {
    return std::make_shared<LiveNotificationsService>(client_);
}

// Needs both parts: the client shared with the other services and the transport for long-lived
// streams. If the host brought no stream transport, this is the ordinary one, with that
// transport's time limits.
std::shared_ptr<EventsService> LiveBackend::events() const {
    return std::make_shared<LiveEventsService>(client_, streamTransport_);
}

std::shared_ptr<SearchService> LiveBackend::search() const {
    return std::make_shared<LiveSearchService>(client_);
}

std::shared_ptr<DevicesService> LiveBackend::devices() const {
    return std::make_shared<LiveDevicesService>(client_);
}

// Follows streams too, over the very same transport object as events().
std::shared_ptr<AgentService> LiveBackend::agent() const {
    return std::make_shared<LiveAgentService>(client_, streamTransport_);
}

std::shared_ptr<AccountService> LiveBackend::account() const {
    return std::make_shared<LiveAccountService>(client_);
}

std::shared_ptr<DomainsService> LiveBackend::domains() const {
    return std::make_shared<LiveDomainsService>(client_);
}

std::shared_ptr<SitesService> LiveBackend::sites() const {
    return std::make_shared<LiveSitesService>(client_);
}

std::shared_ptr<DeliveryService> LiveBackend::delivery() const {
    return std::make_shared<LiveDeliveryService>(client_);
}

std::shared_ptr<GameCatalogService> LiveBackend::gameCatalog() const {
    return std::make_shared<LiveGameCatalogService>(client_);
}

std::shared_ptr<PostsService> LiveBackend::posts() const {
    return std::make_shared<LivePostsService>(client_);
}

std::shared_ptr<FoldersService> LiveBackend::folders() const {
    return std::make_shared<LiveFoldersService>(client_);
}

std::shared_ptr<PresentationsService> LiveBackend::presentations() const {
    return std::make_shared<LivePresentationsService>(client_);
}

// Nothing is cached, here or in the other getters: two calls give two objects, and whatever must
// be common to them has to live in the client.
std::shared_ptr<StylesService> LiveBackend::styles() const {
    return std::make_shared<LiveStylesService>(client_);
}

} // namespace KeloAPIKit
