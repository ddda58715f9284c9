#pragma once

#include "platform/services/DomainsService.hpp"

namespace KeloAPIKit {

/// Custom domains for a back end without them: every call throws KeloError::http(404) at once,
/// whatever its arguments, and nothing is sent. Stateless; any thread.
class UnavailableDomainsService final : public DomainsService {
public:
    using DomainsService::add;
    using DomainsService::list;
    using DomainsService::remove;

    std::vector<KeloDomain> list(std::stop_token stop) override;
    std::vector<KeloDomain> add(const std::string& typed, std::stop_token stop) override;
    void remove(const std::string& id, std::stop_token stop) override;
};

} // namespace KeloAPIKit
