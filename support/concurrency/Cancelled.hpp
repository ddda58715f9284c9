#pragma once

#include <exception>

namespace Support {

/// Thrown by a long operation that stopped because its std::stop_token asked it to. Modules
/// turn it into their own error at their edge.
struct Cancelled : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

} // namespace Support
