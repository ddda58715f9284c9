#pragma once

#include "platform/collaboration/SearchHit.hpp"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// The platform's service for workspace search, as the back end hands it out (live, in memory
/// or unavailable). Held as std::shared_ptr; any thread.
class SearchService {
public:
    virtual ~SearchService() = default;
    /// The hits for `q` of the comma-separated `types` (absent or empty: every type), at most
    /// `limit` when given; hits of a kind this client does not know are left out. Throws KeloError.
    virtual std::vector<SearchHit> search(const std::string& q, const std::optional<std::string>& types,
                                          const std::optional<std::int64_t>& limit, std::stop_token stop = {}) = 0;
};

} // namespace KeloAPIKit
