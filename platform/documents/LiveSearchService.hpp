#pragma once

#include "platform/documents/SearchService.hpp"
#include "platform/foundation/LiveService.hpp"

namespace KeloAPIKit {

/// SearchService over the platform's HTTP API through the back end's client.
class LiveSearchService final : public LiveService<SearchService> {
public:
    using LiveService::LiveService;
};

} // namespace KeloAPIKit
