#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// One stored cookie.
struct HTTPCookie {
    std::string domain;
    std::string path;
    std::string name;
    std::string value;
    bool secure = false;
    bool httpOnly = false;
    /// Seconds since 1970-01-01 UTC; 0 for a cookie that lasts as long as the jar.
    std::int64_t expires = 0;

    bool operator==(const HTTPCookie&) const = default;
};

/// The in-memory cookie store of a transport: every cookie a server sets is accepted and sent
/// on later requests to it, and nothing is ever written to disk. Any thread.
class HTTPCookieJar {
public:
    virtual ~HTTPCookieJar() = default;
    virtual std::vector<HTTPCookie> cookies() = 0;
    /// Forgets every cookie (sign-out).
    virtual void removeAll() = 0;
};

} // namespace KeloAPIKit
