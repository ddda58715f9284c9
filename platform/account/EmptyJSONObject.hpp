#pragma once

#include <tuple>

namespace KeloAPIKit {

/// A value without fields: written as {}, and read from any JSON value without looking at it.
struct EmptyJSONObject {
    static constexpr auto fields() { return std::tuple<>{}; }
    bool operator==(const EmptyJSONObject&) const { return true; }
};

} // namespace KeloAPIKit
