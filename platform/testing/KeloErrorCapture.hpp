#pragma once

#include "platform/foundation/KeloError.hpp"

#include <functional>
#include <optional>
#include <ostream>

namespace KeloAPIKit {

/// Lets GoogleTest print a KeloError in a failed comparison.
inline void PrintTo(const KeloError& error, std::ostream* out) {
    *out << "KeloError(" << static_cast<int>(error.kind()) << ", " << error.status() << ", \"" << error.text()
         << "\": " << error.description() << ")";
}

} // namespace KeloAPIKit

namespace KeloAPIKitTest {

/// The KeloError `call` throws; nullopt when it returns. Any other exception escapes.
template <class Call> std::optional<KeloAPIKit::KeloError> keloErrorOf(Call&& call) {
    try {
        static_cast<void>(std::invoke(std::forward<Call>(call)));
    } catch (const KeloAPIKit::KeloError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace KeloAPIKitTest
