#pragma once

#include "platform/foundation/URL.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KeloAPIKit {

/// Name and value of one query item, both unencoded.
using QueryItem = std::pair<std::string, std::string>;

/// Where the platform is: the base of its HTTP API and the origin of its web site. A plain
/// value; any thread.
struct KeloEnvironment {
    URL apiBaseURL;
    URL webOrigin;

    bool operator==(const KeloEnvironment&) const = default;

    /// The deployment's own HTTPS origins, built once on first use.
    static const KeloEnvironment& builtIn();

    /// Where an override of the API base may come from, tried in this order.
    struct Sources {
        /// The process environment; its "KELO_API_BASE_URL" is the first candidate.
        std::map<std::string, std::string> environment;
        /// The application's settings: the text stored under a key, nullopt when there is none.
        std::function<std::optional<std::string>(std::string_view key)> userDefaults;
        /// The application's bundled settings: the value under a key when it is a text.
        std::function<std::optional<std::string>(std::string_view key)> bundle;
    };
    static constexpr std::string_view environmentKey = "KELO_API_BASE_URL";
    static constexpr std::string_view settingsKey = "KeloAPIBaseURL";

    /// The first candidate that parses as a URL with a host becomes the API base (the web
    /// origin stays the built-in one); builtIn() when none does.
    static KeloEnvironment resolve(const Sources& sources);

    /// The request URL of a route: the API base without one trailing "/", then `path` (with a
    /// "/" put in front when it has none), then the query items percent-encoded, after "&"
    /// when the path already holds a "?". Characters that may not stand in a URL (space,
    /// controls, non-ASCII, "<>\^`{|}[]) are percent-encoded in the path; "/?&=%" and the
    /// other delimiters stay. Throws KeloError::transport("the server could not be reached")
    /// when the result still is no URL, so nothing is sent to the wrong place, and
    /// KeloError::transport starting with plainHTTPRefusal when the base is plain http to a
    /// host other than this machine's loopback (URL::hasLoopbackHost), so no token or password
    /// crosses a network in clear.
    URL url(std::string_view path, const std::vector<QueryItem>& query = {}) const;
    static constexpr std::string_view plainHTTPRefusal = "plain http goes only to this machine (localhost, 127.0.0.1 or ::1)";

    /// The web-socket form of url(path, query): "https" and "wss" become "wss", "http" and
    /// "ws" become "ws" (in any letter case), and the fragment is dropped; nullopt for any
    /// other scheme or when url() finds no URL. Never throws.
    std::optional<URL> webSocketURL(std::string_view path, const std::vector<QueryItem>& query = {}) const;
};

/// `text` with every byte except ASCII letters, digits and "-._~" written as %XX (upper-case
/// hex), for identifiers inside route paths and for query items. Pure: any thread.
std::string percentEncodeComponent(std::string_view text);

} // namespace KeloAPIKit
