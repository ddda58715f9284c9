/*
 * Lists, adds and removes domains with one request each; add and list both unwrap the same
 * envelope and return the domains it carries.
 */
#include "platform/services/LiveDomainsService.hpp"

#include "platform/foundation/LiveRoutes.hpp"
#include "platform/publishing/SiteEnvelopes.hpp"

namespace KeloAPIKit {

std::vector<KeloDomain> LiveDomainsService::list(std::stop_token stop) {
    return client_->get<DomainsEnvelope>("/api/domains", {}, stop).domains;
}

std::vector<KeloDomain> LiveDomainsService::add(const std::string& typed, std::stop_token stop) {
    // Built before the send, so a name that acceptedName refuses throws while no request has gone
    // out.
    const JSONValue body = JSONValue::object({{"domain", acceptedName(typed)}});
    return client_->send<DomainsEnvelope>("POST", "/api/domains", {}, body, true, true, stop).domains;
}

void LiveDomainsService::remove(const std::string& id, std::stop_token stop) {
    client_->sendNoContent("DELETE", resourcePath("/api/domains/", id, ""), {}, std::nullopt, true, stop);
}

} // namespace KeloAPIKit
