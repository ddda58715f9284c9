#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace KeloAPIKit {

/// One custom domain of the workspace, identified by `id`. A plain value: any thread.
struct KeloDomain {
    std::string id;
    /// The host name as normalised when it was added.
    std::string domainName;
    /// Connection and certificate states, as the server words them.
    std::string status;
    std::string certStatus;
    bool dnsVerified = false;
    std::optional<std::string> siteId, appId, siteName, appName;

    bool operator==(const KeloDomain&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field;
        using T = KeloDomain;
        return std::tuple{Field{"id", &T::id},         Field{"domain_name", &T::domainName},
                          Field{"status", &T::status}, Field{"cert_status", &T::certStatus},
                          Field{"dns_verified", &T::dnsVerified}, Field{"site_id", &T::siteId},
                          Field{"app_id", &T::appId},   Field{"site_name", &T::siteName},
                          Field{"app_name", &T::appName}};
    }

    /// What a user typed as a bare host name: trimmed of Unicode white space, lower-cased with
    /// the Unicode mapping, one leading "https://" or "http://" removed, everything from the
    /// first "/" on dropped, trailing dots removed, then one leading "www." removed. A port or
    /// a query without a path stays, and fails isValidName. Never fails; may give "".
    static std::string normalizedName(std::string_view typed);

    /// True for an ASCII host name of at most 253 octets and at least two labels, each label
    /// 1 to 63 octets of letters, digits and "-", neither starting nor ending with "-". An
    /// internationalised name passes only in its "xn--" form. Does not normalise.
    static bool isValidName(std::string_view name);

    static constexpr std::size_t maxNameOctets = 253;
    static constexpr std::size_t maxLabelOctets = 63;
};

} // namespace KeloAPIKit

// Coded once, in KeloDomain.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::KeloDomain>;
