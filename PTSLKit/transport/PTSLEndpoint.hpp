#pragma once

#include <cstdint>
#include <string>

namespace PTSLKit {

/// Where Pro Tools' scripting server listens. Plain value; no checking and no name
/// resolution: "localhost" and "127.0.0.1" make different endpoints.
struct PTSLEndpoint {
    std::string host; ///< name or address, without brackets or scheme
    std::int64_t port = 0;

    /// 127.0.0.1, port 31416.
    static PTSLEndpoint defaultEndpoint();

    /// host ":" port, as sent in ":authority" ("127.0.0.1:31416").
    std::string authority() const;

    bool operator==(const PTSLEndpoint&) const = default;
};

} // namespace PTSLKit
