#pragma once

// The list replies of the sites and domains routes.

#include "platform/publishing/KeloDomain.hpp"
#include "platform/publishing/KeloSite.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <tuple>
#include <vector>

namespace KeloAPIKit {

struct SitesEnvelope {
    std::vector<KeloSite> sites;
    static constexpr auto fields() { return std::tuple{Support::Field{"sites", &SitesEnvelope::sites}}; }
};

struct DomainsEnvelope {
    std::vector<KeloDomain> domains;
    static constexpr auto fields() { return std::tuple{Support::Field{"domains", &DomainsEnvelope::domains}}; }
};

} // namespace KeloAPIKit

// Coded once, in SiteEnvelopes.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::SitesEnvelope>;
extern template struct Support::RecordCoding<KeloAPIKit::DomainsEnvelope>;
