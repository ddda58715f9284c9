/*
 * Supplies the default local endpoint and joins host and port with a colon.
 */
#include "PTSLKit/transport/PTSLEndpoint.hpp"

namespace PTSLKit {

PTSLEndpoint PTSLEndpoint::defaultEndpoint() {
    return PTSLEndpoint{"127.0.0.1", 31416};
}

std::string PTSLEndpoint::authority() const {
    return host + ":" + std::to_string(port);
}

} // namespace PTSLKit
