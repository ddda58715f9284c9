#include "platform/documents/LiveSearchService.hpp"

namespace KeloAPIKit {

std::vector<SearchHit> LiveSearchService::search(const std::string& q, const std::optional<std::string>& types,
                                                 const std::optional<std::int64_t>& limit, std::stop_token stop) {
    std::vector<QueryItem> query{{"q", q}};
    if (types && !types->empty()) query.emplace_back("types", *types);
    if (limit) query.emplace_back("limit", std::to_string(*limit));
    std::vector<SearchHit> hits = client_->get<SearchEnvelope>("/api/search", query, stop).results;
    // A result of a kind this client cannot open would be a dead row.
    std::erase_if(hits, [](const SearchHit& hit) { return !hit.kind; });
    return hits;
}

} // namespace KeloAPIKit
