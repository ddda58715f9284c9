#pragma once

#include "platform/foundation/CredentialStore.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemoryState.hpp"
#include "platform/publishing/KeloDomain.hpp"
#include "platform/services/DomainsService.hpp"

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The workspace's custom domains, kept in the state's seed. A connected domain stays pending
/// with no certificate: nothing here checks DNS or issues certificates. Every call passes the
/// gate first (KeloError::unauthorized without a stored pair) and announces nothing.
/// A small value over shared parts: any thread.
class MemoryDomainsService final : public DomainsService {
public:
    using DomainsService::add;
    using DomainsService::list;
    using DomainsService::remove;

    MemoryDomainsService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials);

    /// As stored: the seeded domains, then the connected ones in connection order.
    std::vector<KeloDomain> list(std::stop_token stop) override;
    /// Connects the name as KeloDomain::normalizedName gives it under a new "dom" id and
    /// answers the whole list. KeloError::rejected(400, "invalid_domain") when the normalised
    /// name is no valid host name; (409, "domain_already_connected") when it is taken by
    /// another account or already listed.
    std::vector<KeloDomain> add(const std::string& name, std::stop_token stop) override;
    /// KeloError::rejected(404, "not_found") for an id no domain has. The name may be
    /// connected again later, under a new id.
    void remove(const std::string& id, std::stop_token stop) override;

private:
    std::shared_ptr<MemoryState> state_;
    MemoryGate gate_;
};

} // namespace KeloAPIKit
