#pragma once

#include "platform/publishing/KeloDomain.hpp"

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// The workspace's custom domains: list them, connect one as the user typed it, remove one.
/// Held as std::shared_ptr; any thread, concurrently. Every call blocks and throws KeloError.
/// An implementation that overrides a name adds `using DomainsService::name;` so the
/// shorthand forms stay callable on it.
class DomainsService {
public:
    virtual ~DomainsService() = default;

    virtual std::vector<KeloDomain> list(std::stop_token stop) = 0;
    /// Connects acceptedName(typed); the domains after the change.
    virtual std::vector<KeloDomain> add(const std::string& typed, std::stop_token stop) = 0;
    virtual void remove(const std::string& id, std::stop_token stop) = 0;

    std::vector<KeloDomain> list() { return list(std::stop_token()); }
    std::vector<KeloDomain> add(const std::string& typed) { return add(typed, std::stop_token()); }
    void remove(const std::string& id) { remove(id, std::stop_token()); }

    /// KeloDomain::normalizedName of what the user typed, when KeloDomain::isValidName holds for
    /// it; otherwise throws KeloError::rejected(400, "invalid_domain"), so a name no platform
    /// would take never leaves the machine. Pure: any thread.
    static std::string acceptedName(std::string_view typed);
};

} // namespace KeloAPIKit
