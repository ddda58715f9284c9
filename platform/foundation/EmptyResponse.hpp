#pragma once

#include <tuple>

namespace KeloAPIKit {

/// The answer of calls whose answer carries nothing. Any JSON value decodes into it without
/// being looked at, and an empty body does too; all values are equal.
struct EmptyResponse {
    static constexpr auto fields() { return std::tuple<>{}; }
    bool operator==(const EmptyResponse&) const { return true; }
};

} // namespace KeloAPIKit
