#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// A URL or relative reference as RFC 3986 writes it. Parsing is strict: every character must
/// be legal where it stands (a space, a control, a non-ASCII byte or one of "<>\^`{|} never is,
/// and "%" must start a two-digit escape), so a URL that parses is one the transport can send
/// as it stands. Compared by its text. Pure: any thread.
class URL {
public:
    /// The reference `text`, absolute or relative; nullopt when it is not well formed.
    static std::optional<URL> parse(std::string_view text);
    /// `reference` resolved against `base` (RFC 3986 section 5.2), as an absolute URL; nullopt
    /// when the reference is not well formed or `base` has no scheme.
    static std::optional<URL> parse(std::string_view reference, const URL& base);

    /// The whole text, e.g. "https://api.example.com/api/docs?q=1".
    const std::string& text() const { return text_; }
    /// The scheme without its ":", e.g. "https"; empty for a relative reference.
    const std::string& scheme() const { return scheme_; }
    /// The host as written (an IPv6 literal keeps its brackets); empty when there is none.
    const std::string& host() const { return host_; }
    /// The port digits as written; empty when the URL names none.
    const std::string& port() const { return port_; }
    const std::string& path() const { return path_; }
    /// The text after "?", nullopt when there is no "?".
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    bool hasScheme() const { return !scheme_.empty(); }
    bool hasHost() const { return !host_.empty(); }

    /// Who the URL speaks to, as "scheme://host:port": scheme and host in lower case, the port
    /// without leading zeros and, when the URL names none, the scheme's own (80 for http and
    /// ws, 443 for https and wss). Two URLs reach the same server when their origins are equal;
    /// empty when the URL has no host.
    std::string origin() const;
    /// True when the host is this machine's loopback: "localhost" (any letter case), an IPv4
    /// address in 127.0.0.0/8 written as four decimal numbers, or the IPv6 address ::1 in any
    /// spelling. Any other name, even one that resolves to loopback, is not.
    bool hasLoopbackHost() const;

    bool operator==(const URL& other) const { return text_ == other.text_; }

private:
    URL() = default;
    static URL compose(std::string scheme, std::optional<std::string> authority, std::string path,
                       std::optional<std::string> query, std::optional<std::string> fragment);

    std::string text_, scheme_, host_, port_, path_;
    std::optional<std::string> authority_, query_, fragment_;
};

} // namespace KeloAPIKit
