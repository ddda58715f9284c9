#pragma once

#include "platform/foundation/KeloError.hpp"
#include "support/concurrency/SingleFlight.hpp"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>

namespace KeloAPIKit {

/// One token refresh at a time for a whole wave of refused requests: the first caller starts
/// the refresh, every caller arriving while it runs gets the same new access token (or
/// nothing). The refresh belongs to no caller, so a waiter that stops does not stop it.
/// Any thread.
class RefreshGate {
public:
    /// The access token of the refresh started or joined; nullopt when it gave none. A waiter
    /// whose `stop` is requested leaves with KeloError::transport("cancelled").
    std::optional<std::string> run(std::function<std::optional<std::string>()> refresh, std::stop_token stop = {}) {
        try {
            return flight_.run(std::move(refresh), stop);
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::operation_canceled) throw;
            throw KeloError::transport(std::string(KeloError::cancelledText));
        }
    }

    /// How many callers wait at this moment (tests hold a refresh open until all have joined).
    std::size_t waiting() const { return flight_.waiting(); }

private:
    Support::SingleFlight<std::optional<std::string>> flight_;
};

} // namespace KeloAPIKit
