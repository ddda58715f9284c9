#pragma once

#include "platform/publishing/StyleEntry.hpp"

#include <stop_token>

namespace KeloAPIKit {

/// The platform's style catalogue. Held as std::shared_ptr; any thread.
class StylesService {
public:
    virtual ~StylesService() = default;
    /// The whole catalogue. Throws KeloError.
    virtual StyleRegistry styles(std::stop_token stop = {}) = 0;
};

} // namespace KeloAPIKit
