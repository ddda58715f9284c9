#pragma once

#include "platform/publishing/StylesService.hpp"

namespace KeloAPIKit {

/// The style catalogue for a back end without it: throws rejected(501, "styles_unavailable") at
/// once and sends nothing. Stateless; any thread.
class UnavailableStylesService final : public StylesService {
public:
    StyleRegistry styles(std::stop_token stop) override;
};

} // namespace KeloAPIKit
