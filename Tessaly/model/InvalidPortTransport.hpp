#pragma once

#include "PTSLKit/transport/PTSLEndpoint.hpp"
#include "PTSLKit/transport/PTSLTransport.hpp"

namespace TessalyModel {

/// The transport for a port number no socket can have: every request fails at once with the
/// network transport's connection error naming the endpoint, so a connect shows why.
/// Any thread.
class InvalidPortTransport final : public PTSLKit::PTSLTransport {
public:
    explicit InvalidPortTransport(PTSLKit::PTSLEndpoint endpoint) : endpoint_(std::move(endpoint)) {}

    /// Throws GRPCError(connection) "cannot reach Pro Tools: HOST:PORT — invalid port …".
    PTSLKit::PTSLResponse send(const PTSLKit::PTSLRequest& request, std::stop_token stop) override;
    void close() noexcept override {}

private:
    PTSLKit::PTSLEndpoint endpoint_;
};

} // namespace TessalyModel
