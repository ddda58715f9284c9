/*
 * Describes one command as a record: static constants give its id and whether it has a body,
 * Response names the reply type, and fields() lists the two members that form the body.
 */
#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/coding/PTSLField.hpp"
#include "PTSLKit/vocabulary/connection/RegisterConnectionResponse.hpp"

#include <string>
#include <tuple>

namespace PTSLKit {

/// Registers the connection under a company and application name.
struct RegisterConnection {
    std::string companyName{};
    std::string applicationName{};

    // visitRequestType finds this record by the constant and stops at the first match, so no other
    // listed record may share it.
    static constexpr PTSLCommand command = PTSLCommand::registerConnection;
    static constexpr bool hasBody = true;
    using Response = RegisterConnectionResponse;

    static constexpr auto fields() {
        return std::tuple{PTSLField{"companyName", &RegisterConnection::companyName},
                          PTSLField{"applicationName", &RegisterConnection::applicationName}};
    }
    bool operator==(const RegisterConnection&) const = default;
};

} // namespace PTSLKit
