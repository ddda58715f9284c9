#pragma once

#include "platform/account/SupportRequest.hpp"
#include "support/coding/RecordCoding.hpp"

#include <vector>

namespace KeloAPIKit {

/// The account's support requests after a new one, {"requests": [...]}.
struct SupportEnvelope {
    std::vector<SupportRequest> requests;

    bool operator==(const SupportEnvelope&) const = default;

    static constexpr auto fields() { return std::tuple{Support::Field{"requests", &SupportEnvelope::requests}}; }
};

} // namespace KeloAPIKit

// Coded once, in SupportEnvelope.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::SupportEnvelope>;
