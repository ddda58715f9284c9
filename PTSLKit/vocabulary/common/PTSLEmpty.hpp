#pragma once

#include <tuple>

namespace PTSLKit {

/// The reply of a command that answers without a body. Written as {}; any well-formed JSON
/// (an empty body included) reads as it.
struct PTSLEmpty {
    static constexpr auto fields() { return std::tuple<>{}; }
    bool operator==(const PTSLEmpty&) const = default;
};

} // namespace PTSLKit
