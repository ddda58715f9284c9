#pragma once

#include "PTSLKit/envelope/PTSLResponseHeader.hpp"

#include <string>

namespace PTSLKit {

/// One reply: its header, the answer's JSON body and the command errors as JSON (both may be "").
struct PTSLResponse {
    PTSLResponseHeader header{};
    std::string bodyJSON{};
    std::string errorJSON{};

    bool operator==(const PTSLResponse&) const = default;
};

} // namespace PTSLKit
