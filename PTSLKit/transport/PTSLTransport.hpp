#pragma once

#include "PTSLKit/envelope/PTSLRequest.hpp"
#include "PTSLKit/envelope/PTSLResponse.hpp"

#include <stop_token>

namespace PTSLKit {

/// Carries one request to the scripting server and brings back its reply. Implemented by the
/// network transport and by the replaying and recording fixture transports; held by the
/// client as a std::shared_ptr for the client's whole life.
/// Implementations serialise their own state and may be called from several threads at once.
class PTSLTransport {
public:
    virtual ~PTSLTransport() = default;
    // One request, one reply. May throw any error; the client wraps it as PTSLError's transport case.
    // Must return promptly with an error once `stop` is requested.
    virtual PTSLResponse send(const PTSLRequest& request, std::stop_token stop) = 0;
    virtual void close() noexcept = 0;
};

} // namespace PTSLKit
