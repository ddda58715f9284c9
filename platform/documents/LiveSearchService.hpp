#pragma once

#include "platform/documents/SearchService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// SearchService over GET "/api/search" through the back end's client, with the query items q,
/// types and limit in that order. Holds nothing but the client: any thread.
class LiveSearchService final : public LiveService<SearchService> {
public:
    using LiveService::LiveService;
    std::vector<SearchHit> search(const std::string& q, const std::optional<std::string>& types,
                                  const std::optional<std::int64_t>& limit, std::stop_token stop = {}) override;
};

} // namespace KeloAPIKit
