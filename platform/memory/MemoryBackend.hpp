#pragma once

#include "platform/foundation/CredentialSaveLog.hpp"
#include "platform/foundation/CredentialStore.hpp"
#include "platform/foundation/KeloBackend.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/memory/MemoryAppsService.hpp"
#include "platform/memory/MemoryDeliveryService.hpp"
#include "platform/memory/MemoryGameCatalogService.hpp"
#include "platform/memory/MemoryPostsService.hpp"
#include "platform/memory/MemoryStylesService.hpp"
#include "platform/account/AccountService.hpp"
#include "platform/account/AuthService.hpp"
#include "platform/memory/MemoryAgentService.hpp"
#include "platform/memory/MemoryDevicesService.hpp"
#include "platform/memory/MemoryDocsService.hpp"
#include "platform/memory/MemoryDomainsService.hpp"
#include "platform/memory/MemoryEventsService.hpp"
#include "platform/memory/MemoryFilesService.hpp"
#include "platform/memory/MemoryFoldersService.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemoryMembersService.hpp"
#include "platform/memory/MemoryMessagesService.hpp"
#include "platform/memory/MemoryNotificationsService.hpp"
#include "platform/memory/MemoryPresentationsService.hpp"
#include "platform/memory/MemorySearchService.hpp"
#include "platform/memory/MemorySeed.hpp"
#include "platform/memory/MemorySitesService.hpp"
#include "platform/memory/MemoryState.hpp"
#include "platform/memory/MemoryTasksService.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The back end that runs the platform's services in process over the demo seed: one state,
/// shared by every service it hands out, behind the credential store it was given. It neither
/// reads nor writes the store when made: a pair exists only after an in-memory sign-in.
/// Any thread.
class MemoryBackend final : public KeloBackend {
public:
    /// `now` tells the state's time (token expiry, stamps); the system clock unless a host fixes it.
    /// `minting` names and dates what the state makes (MemoryState::Minting).
    MemoryBackend(MemorySeed seed, std::shared_ptr<CredentialStore> credentials, URL webOrigin,
                  MemoryState::Clock now = std::chrono::system_clock::now, MemoryState::Minting minting = {});

    const std::shared_ptr<MemoryState>& state() const { return state_; }
    const std::shared_ptr<CredentialStore>& credentials() const { return credentials_; }
    URL webOrigin() const override { return webOrigin_; }
    /// Where the in-memory sign-in records each token save; nothing before the first.
    const std::shared_ptr<CredentialSaveLog>& credentialSaveLog() const { return credentialSaveLog_; }
    /// The stored-pair check every gated service operation starts with.
    MemoryGate gate() const { return MemoryGate(credentials_); }

    // The code and publishing services, each a new value over the one state and store.
    std::shared_ptr<AppsService> apps() const override { return memoryApps(); }
    std::shared_ptr<DeliveryService> delivery() const override { return memoryDelivery(); }
    std::shared_ptr<StylesService> styles() const override {
        return std::make_shared<MemoryStylesService>(state_, credentials_);
    }
    std::shared_ptr<GameCatalogService> gameCatalog() const override {
        return std::make_shared<MemoryGameCatalogService>(credentials_);
    }
    std::shared_ptr<PostsService> posts() const override { return std::make_shared<MemoryPostsService>(state_, credentials_); }
    /// The same services as apps() and delivery(), with the calls only the in-memory one has.
    std::shared_ptr<MemoryAppsService> memoryApps() const {
        return std::make_shared<MemoryAppsService>(state_, credentials_);
    }
    std::shared_ptr<MemoryDeliveryService> memoryDelivery() const {
        return std::make_shared<MemoryDeliveryService>(state_, credentials_);
    }

    // Each call makes a new service value over the one state and store; values are cheap.
    std::shared_ptr<AuthService> auth() const override;
    std::shared_ptr<AccountService> account() const override;
    std::shared_ptr<DomainsService> domains() const override { return memoryDomains(); }
    std::shared_ptr<SitesService> sites() const override { return memorySites(); }
    /// The same services as domains() and sites(), with the calls only the in-memory one has.
    std::shared_ptr<MemoryDomainsService> memoryDomains() const;
    std::shared_ptr<MemorySitesService> memorySites() const;
    std::shared_ptr<DocsService> docs() const override { return std::make_shared<MemoryDocsService>(state_, credentials_); }
    std::shared_ptr<TasksService> tasks() const override { return std::make_shared<MemoryTasksService>(state_, credentials_); }
    std::shared_ptr<FoldersService> folders() const override {
        return std::make_shared<MemoryFoldersService>(state_, credentials_);
    }
    std::shared_ptr<NotificationsService> notifications() const override {
        return std::make_shared<MemoryNotificationsService>(state_, credentials_);
    }
    std::shared_ptr<FilesService> files() const override { return memoryFiles(); }
    /// The same service as files(), with the call only the in-memory one has.
    std::shared_ptr<MemoryFilesService> memoryFiles() const {
        return std::make_shared<MemoryFilesService>(state_, credentials_);
    }
    std::shared_ptr<DevicesService> devices() const override {
        return std::make_shared<MemoryDevicesService>(state_, credentials_);
    }
    std::shared_ptr<AgentService> agent() const override { return std::make_shared<MemoryAgentService>(state_, credentials_); }
    std::shared_ptr<EventsService> events() const override { return std::make_shared<MemoryEventsService>(state_); }
    std::shared_ptr<MessagesService> messages() const override {
        return std::make_shared<MemoryMessagesService>(state_, credentials_);
    }
    std::shared_ptr<MembersService> members() const override {
        return std::make_shared<MemoryMembersService>(state_, credentials_);
    }
    std::shared_ptr<SearchService> search() const override { return std::make_shared<MemorySearchService>(state_, credentials_); }
    std::shared_ptr<PresentationsService> presentations() const override {
        return std::make_shared<MemoryPresentationsService>(state_, credentials_);
    }

    // Driving the demo from outside the services, for a host that plays the other parties;
    // none passes the gate.
    Message postMessage(std::string_view conversationId, std::string_view authorId, std::string content) {
        return state_->postMessage(conversationId, authorId, std::move(content));
    }
    void pushNotification(KeloNotification notification) { state_->pushNotification(std::move(notification)); }
    void emitEvent(std::string kind, std::string entity, std::string id, std::optional<std::string> actor,
                   JSONValue hint) {
        state_->emitEvent(std::move(kind), std::move(entity), std::move(id), std::move(actor), std::move(hint));
    }
    void broadcastResync(std::string reason) { state_->broadcastResync(std::move(reason)); }
    std::optional<std::int64_t> lastEventsSince() const { return state_->lastEventsRequest().since; }
    std::optional<std::string> lastEventsDevice() const { return state_->lastEventsRequest().device; }
    std::optional<std::string> lastEventsPlatform() const { return state_->lastEventsRequest().platform; }
    /// The seed's support requests with those the account service took in, newest first.
    std::vector<SupportRequest> supportRequests() const {
        return state_->withSeed([](const MemorySeed& seed) { return seed.supportRequests; });
    }
    std::map<std::string, std::vector<std::string>> appBranches() const {
        return state_->withRuntime([](const MemoryState::Runtime& runtime) { return runtime.appBranches; });
    }
    void simulateChecks(std::string_view appId, std::int64_t prNumber, std::string_view name, std::string status,
                        std::optional<std::string> conclusion) {
        state_->simulateChecks(appId, prNumber, name, std::move(status), std::move(conclusion));
    }
    void simulateDeployment(std::string_view appId, std::string_view deploymentId, std::string status,
                            std::optional<std::string> error) {
        state_->simulateDeployment(appId, deploymentId, std::move(status), std::move(error));
    }

private:
    std::shared_ptr<MemoryState> state_;
    std::shared_ptr<CredentialStore> credentials_;
    URL webOrigin_;
    std::shared_ptr<CredentialSaveLog> credentialSaveLog_;
};

} // namespace KeloAPIKit
