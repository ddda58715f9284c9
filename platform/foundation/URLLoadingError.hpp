#pragma once

#include <exception>
#include <string>

namespace KeloAPIKit {

/// A failure of the URL-loading layer below HTTP, as the transport reports it before
/// KeloError::from turns it into what the user reads. Any thread.
class URLLoadingError : public std::exception {
public:
    enum class Code {
        notConnectedToInternet,
        networkConnectionLost,
        cannotFindHost,
        cannotConnectToHost,
        dnsLookupFailed,
        internationalRoamingOff,
        dataNotAllowed,
        timedOut,
        secureConnectionFailed,
        cancelled,
        badServerResponse,
        unknown,
    };

    /// `detail` is the lower layer's own words, for logs; the user never reads them.
    explicit URLLoadingError(Code code, std::string detail = {});

    Code code() const noexcept { return code_; }
    const char* what() const noexcept override { return detail_.c_str(); }

private:
    Code code_;
    std::string detail_;
};

} // namespace KeloAPIKit
