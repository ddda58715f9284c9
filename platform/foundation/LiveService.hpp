#pragma once

#include "platform/foundation/HTTPTransport.hpp"
#include "platform/foundation/KeloHTTPClient.hpp"

#include <memory>
#include <utility>

namespace KeloAPIKit {

/// What every live service is made of: the back end's one client and nothing else, so a new
/// value per request behaves exactly like the last. `Service` is the interface it implements.
/// Any thread.
template <class Service> class LiveService : public Service {
public:
    explicit LiveService(std::shared_ptr<KeloHTTPClient> client) : client_(std::move(client)) {}
    const std::shared_ptr<KeloHTTPClient>& client() const { return client_; }

protected:
    std::shared_ptr<KeloHTTPClient> client_;
};

/// A live service that also follows long-lived streams: the client and the back end's stream
/// transport (60 s without a byte, seven days in all). Any thread.
template <class Service> class LiveStreamingService : public LiveService<Service> {
public:
    LiveStreamingService(std::shared_ptr<KeloHTTPClient> client, std::shared_ptr<HTTPTransport> transport)
        : LiveService<Service>(std::move(client)), transport_(std::move(transport)) {}
    const std::shared_ptr<HTTPTransport>& transport() const { return transport_; }

protected:
    std::shared_ptr<HTTPTransport> transport_;
};

} // namespace KeloAPIKit
