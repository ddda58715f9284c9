/*
 * Refuses each request by throwing an error built from the endpoint alone; neither the request nor
 * the stop token is looked at.
 */
#include "Tessaly/model/InvalidPortTransport.hpp"

#include "PTSLKit/grpc/GRPCError.hpp"

namespace TessalyModel {

PTSLKit::PTSLResponse InvalidPortTransport::send(const PTSLKit::PTSLRequest&, std::stop_token) {
    throw PTSLKit::GRPCError::connection(endpoint_.authority() +
                                         " \u2014 invalid port: ports run from 1 to 65535");
}

} // namespace TessalyModel
