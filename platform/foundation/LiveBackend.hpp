#pragma once

#include "platform/foundation/CredentialStore.hpp"
#include "platform/foundation/HTTPTransport.hpp"
#include "platform/foundation/KeloBackend.hpp"
#include "platform/foundation/KeloEnvironment.hpp"
#include "platform/foundation/KeloHTTPClient.hpp"
#include "support/concurrency/NotificationCenter.hpp"

#include <memory>

namespace KeloAPIKit {

/// The back end over the platform's HTTP API. It owns the run's two transports (ordinary calls,
/// long-lived streams) and its one client; every getter makes a new live service value holding
/// that client, so all of them share one credential store, save log, refresh gate and cookie
/// jar. Immutable after construction; building it never fails. Any thread.
class LiveBackend final : public KeloBackend {
public:
    /// Two CurlTransports of its own: ordinary calls with the two limits (seconds; the
    /// application passes 60 and 600), streams with 60 s and seven days.
    LiveBackend(KeloEnvironment environment, std::shared_ptr<CredentialStore> credentials, double requestTimeout,
                double resourceTimeout, std::shared_ptr<Support::NotificationCenter> notifications);
    /// Over transports the host brings; `streamTransport` nullptr: streams use `transport`.
    LiveBackend(KeloEnvironment environment, std::shared_ptr<HTTPTransport> transport,
                std::shared_ptr<HTTPTransport> streamTransport, std::shared_ptr<CredentialStore> credentials,
                std::shared_ptr<Support::NotificationCenter> notifications);

    const std::shared_ptr<KeloHTTPClient>& client() const { return client_; }
    const KeloEnvironment& environment() const { return environment_; }
    const std::shared_ptr<HTTPTransport>& streamTransport() const { return streamTransport_; }

    std::shared_ptr<AuthService> auth() const override;
    std::shared_ptr<DocsService> docs() const override;
    std::shared_ptr<TasksService> tasks() const override;
    std::shared_ptr<AppsService> apps() const override;
    std::shared_ptr<FilesService> files() const override;
    std::shared_ptr<MessagesService> messages() const override;
    std::shared_ptr<MembersService> members() const override;
    std::shared_ptr<NotificationsService> notifications() const override;
    std::shared_ptr<EventsService> events() const override;
    std::shared_ptr<SearchService> search() const override;
    std::shared_ptr<DevicesService> devices() const override;
    std::shared_ptr<AgentService> agent() const override;
    std::shared_ptr<AccountService> account() const override;
    std::shared_ptr<DomainsService> domains() const override;
    std::shared_ptr<SitesService> sites() const override;
    std::shared_ptr<DeliveryService> delivery() const override;
    std::shared_ptr<GameCatalogService> gameCatalog() const override;
    std::shared_ptr<PostsService> posts() const override;
    std::shared_ptr<FoldersService> folders() const override;
    std::shared_ptr<PresentationsService> presentations() const override;
    std::shared_ptr<StylesService> styles() const override;
    URL webOrigin() const override { return environment_.webOrigin; }

private:
    std::shared_ptr<KeloHTTPClient> client_;
    KeloEnvironment environment_;
    std::shared_ptr<HTTPTransport> streamTransport_;
};

} // namespace KeloAPIKit
