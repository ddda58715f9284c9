#pragma once

#include "platform/foundation/LiveService.hpp"
#include "platform/publishing/StylesService.hpp"

namespace KeloAPIKit {

/// The style catalogue read from "/api/styles" with the client's typed GET, as it comes.
class LiveStylesService final : public LiveService<StylesService> {
public:
    using LiveService::LiveService;
    StyleRegistry styles(std::stop_token stop = {}) override { return client_->get<StyleRegistry>("/api/styles", {}, stop); }
};

} // namespace KeloAPIKit
