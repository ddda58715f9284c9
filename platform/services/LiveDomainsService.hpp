#pragma once

#include "platform/foundation/LiveService.hpp"
#include "platform/services/DomainsService.hpp"

namespace KeloAPIKit {

/// DomainsService over the platform's HTTP API through the back end's client: one authorised
/// JSON request per call; a name acceptedName refuses is refused before anything is sent, and
/// every other failure is the client's KeloError, unchanged.
class LiveDomainsService final : public LiveService<DomainsService> {
public:
    using DomainsService::add;
    using DomainsService::list;
    using DomainsService::remove;
    using LiveService::LiveService;

    std::vector<KeloDomain> list(std::stop_token stop) override;
    std::vector<KeloDomain> add(const std::string& typed, std::stop_token stop) override;
    void remove(const std::string& id, std::stop_token stop) override;
};

} // namespace KeloAPIKit
