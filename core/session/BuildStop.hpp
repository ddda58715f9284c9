#pragma once

#include <stop_token>
#include <system_error>

namespace TessalyCore {

/// Ends a step of a build as a cancelled request of the DAW's client ends, once the engineer
/// asked the build to stop: throws std::system_error(operation_canceled) when `stop` is requested.
/// A build of thousands of tracks, or a session text of millions of lines, hears Stop between
/// them, not only inside a request.
inline void heedStop(const std::stop_token& stop) {
    if (stop.stop_requested()) throw std::system_error(std::make_error_code(std::errc::operation_canceled));
}

} // namespace TessalyCore
