#pragma once

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoding.hpp"

#include <cstdint>
#include <string>

namespace KeloAPIKit {

/// The result of opening a pull request. A plain value; any thread.
struct OpenedPR {
    std::int64_t number = 0;
    std::string baseSha; ///< the base branch's tip commit
    std::string headSha; ///< the head branch's tip commit
    std::int64_t filesChanged = 0;

    static constexpr auto fields() {
        return std::tuple{Support::Field{"number", &OpenedPR::number, byDefault},
                          Support::Field{"base_sha", &OpenedPR::baseSha, byDefault},
                          Support::Field{"head_sha", &OpenedPR::headSha, byDefault},
                          Support::Field{"files_changed", &OpenedPR::filesChanged, byDefault}};
    }

    bool operator==(const OpenedPR&) const = default;
};

} // namespace KeloAPIKit

// Coded once, in OpenedPR.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::OpenedPR>;
