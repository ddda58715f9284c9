#pragma once

#include "PTSLKit/envelope/PTSLRequestHeader.hpp"

#include <string>

namespace PTSLKit {

/// One request: its header and the command's JSON body ("" for a command without a body).
struct PTSLRequest {
    PTSLRequestHeader header{};
    std::string bodyJSON{};

    bool operator==(const PTSLRequest&) const = default;
};

} // namespace PTSLKit
