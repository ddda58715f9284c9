/*
 * Splits a URL or relative reference into pieces, refuses characters that are illegal where they
 * stand, and joins the pieces again. Text goes through split(), which has splitAuthority() check
 * the authority; both parse() overloads then hand their pieces to compose(), which builds the text
 * and fills the fields. Resolving against a base chooses pieces from either side and cleans the
 * path with removeDotSegments(). The origin and loopback tests lower the case of copies, so the
 * stored text stays as written.
 */
#include "platform/foundation/URL.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <netinet/in.h>

namespace KeloAPIKit {
namespace {

// Compared by range because std::isalpha depends on the locale and is undefined for negative char
// values, which non-ASCII bytes can give.
bool isAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// True when every character is either an escape "%XX" or unreserved, a sub-delimiter or one
// of `extra`.
bool legal(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must be there before they are read: in "%4", i + 2 equals the size 2, so
            // the text is refused.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool legalScheme(std::string_view scheme) {
    if (scheme.empty() || !isAlpha(scheme.front())) return false;
    return std::all_of(scheme.begin(), scheme.end(),
                       [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
}

// Checks characters only, not the form of the address; hasLoopbackHost() leaves that to inet_pton.
bool legalIPLiteral(std::string_view inside) {
    if (inside.empty()) return false;
    if (inside.front() == 'v' || inside.front() == 'V') return legal(inside.substr(1), ":");
    return std::all_of(inside.begin(), inside.end(), [](char c) { return isHex(c) || c == ':' || c == '.'; });
}

struct Authority {
    std::string host, port;
};

std::optional<Authority> splitAuthority(std::string_view authority) {
    std::string_view hostPort = authority;
    // The last "@" ends the user information. An earlier one stays in that part and fails legal(),
    // so "a@b@c" is refused.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        if (!legal(authority.substr(0, at), ":")) return std::nullopt;
        hostPort = authority.substr(at + 1);
    }
    Authority result;
    std::string_view host = hostPort, port;
    // Brackets come first because an IPv6 address has colons of its own: "[::1]:80" gives host
    // "[::1]" and port "80".
    if (!hostPort.empty() && hostPort.front() == '[') {
        const auto close = hostPort.find(']');
        if (close == std::string_view::npos || !legalIPLiteral(hostPort.substr(1, close - 1))) return std::nullopt;
        host = hostPort.substr(0, close + 1);
        const std::string_view rest = hostPort.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else {
        // The last ":" starts the port. In "a:b:80" the host would be "a:b", which legal()
        // refuses.
        if (const auto colon = hostPort.rfind(':'); colon != std::string_view::npos) {
            host = hostPort.substr(0, colon);
            port = hostPort.substr(colon + 1);
        }
        if (!legal(host, "")) return std::nullopt;
    }
    // An empty port passes, as all_of is true for an empty range, so "host:" parses.
    if (!std::all_of(port.begin(), port.end(), isDigit)) return std::nullopt;
    result.host = host;
    result.port = port;
    return result;
}

std::string lowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input) {
    // Each turn shortens the input, so the loop ends. For "/a/b/../c", "/a" and "/b" move to the
    // output, then "/../c" becomes "/c" and cuts the output back to "/a", which gives "/a/c".
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            // Keeps the "/" that starts the next segment; a bare "/.." has none left, so one is
            // supplied. With an empty output there is nothing to cut, and a ".." above the root
            // just disappears.
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const auto slash = output.rfind('/');
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // Searching from 1 skips the segment's own leading "/"; from 0 the length would be 0
            // and the loop would never end.
            const auto next = input.find('/', input.front() == '/' ? 1 : 0);
            const std::size_t length = next == std::string_view::npos ? input.size() : next;
            output += input.substr(0, length);
            input.remove_prefix(length);
        }
    }
    return output;
}

// An optional tells an absent piece from an empty one: "a?" has an empty query, "a" has none, and
// compose() writes the "?" back only for the first.
struct Pieces {
    std::string scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query, fragment;
};

// RFC 3986 appendix B, then a check of each piece's characters.
std::optional<Pieces> split(std::string_view text) {
    Pieces pieces;
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        const std::string_view candidate = text.substr(0, colon);
        // A colon after one of these marks belongs to a later piece, so "a/b:c" has no scheme,
        // while "1a:b" is refused for a bad one.
        if (candidate.find_first_of("/?#") == std::string_view::npos) {
            if (!legalScheme(candidate)) return std::nullopt;
            pieces.scheme = candidate;
            text.remove_prefix(colon + 1);
        }
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        const auto end = std::min(text.find_first_of("/?#"), text.size());
        pieces.authority = std::string(text.substr(0, end));
        text.remove_prefix(end);
    }
    // The fragment is cut off before the query is sought, because "?" is legal inside a fragment:
    // "a#b?c" has no query.
    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
        pieces.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    if (const auto question = text.find('?'); question != std::string_view::npos) {
        pieces.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    pieces.path = text;
    if (!legal(pieces.path, ":@/")) return std::nullopt;
    if (pieces.query && !legal(*pieces.query, ":@/?")) return std::nullopt;
    if (pieces.fragment && !legal(*pieces.fragment, ":@/?")) return std::nullopt;
    if (pieces.authority && !splitAuthority(*pieces.authority)) return std::nullopt;
    return pieces;
}

} // namespace

// `authority` must already have passed splitAuthority(), whose result is used here without a test.
// Both parse() overloads keep to this: theirs comes from split() or from an existing URL.
URL URL::compose(std::string scheme, std::optional<std::string> authority, std::string path,
                 std::optional<std::string> query, std::optional<std::string> fragment) {
    URL url;
    if (!scheme.empty()) url.text_ = scheme + ":";
    if (authority) {
        url.text_ += "//" + *authority;
        const auto parts = splitAuthority(*authority);
        url.host_ = parts->host;
        url.port_ = parts->port;
    }
    url.text_ += path;
    if (query) url.text_ += "?" + *query;
    if (fragment) url.text_ += "#" + *fragment;
    // The moves come last, since the text above is built from the same strings.
    url.scheme_ = std::move(scheme);
    url.authority_ = std::move(authority);
    url.path_ = std::move(path);
    url.query_ = std::move(query);
    url.fragment_ = std::move(fragment);
    return url;
}

std::optional<URL> URL::parse(std::string_view text) {
    auto pieces = split(text);
    if (!pieces) return std::nullopt;
    return compose(std::move(pieces->scheme), std::move(pieces->authority), std::move(pieces->path),
                   std::move(pieces->query), std::move(pieces->fragment));
}

std::optional<URL> URL::parse(std::string_view reference, const URL& base) {
    auto r = split(reference);
    if (!r || base.scheme_.empty()) return std::nullopt;
    // A reference with its own scheme takes nothing from the base, but its dot segments are
    // removed, which the one-argument parse() does not do.
    if (!r->scheme.empty())
        return compose(std::move(r->scheme), std::move(r->authority), removeDotSegments(r->path),
                       std::move(r->query), std::move(r->fragment));
    if (r->authority)
        return compose(base.scheme_, std::move(r->authority), removeDotSegments(r->path), std::move(r->query),
                       std::move(r->fragment));
    std::string path;
    std::optional<std::string> query = std::move(r->query);
    if (r->path.empty()) {
        path = base.path_;
        // Only an absent query is inherited; the reference "?" has an empty one and so drops the
        // base's.
        if (!query) query = base.query_;
    } else if (r->path.front() == '/') {
        path = removeDotSegments(r->path);
    } else {
        // Merge: the base path up to its last "/", or "/" when the base has an authority and
        // no path.
        std::string merged;
        if (base.authority_ && base.path_.empty())
            merged = "/" + r->path;
        else {
            // Base path "/a/b" with reference "../c" merges to "/a/../c", which the cleaning below
            // turns into "/c".
            const auto slash = base.path_.rfind('/');
            merged = (slash == std::string::npos ? std::string() : base.path_.substr(0, slash + 1)) + r->path;
        }
        path = removeDotSegments(merged);
    }
    return compose(base.scheme_, base.authority_, std::move(path), std::move(query), std::move(r->fragment));
}

std::string URL::origin() const {
    if (host_.empty()) return {};
    const std::string scheme = lowerCase(scheme_);
    std::string port = port_;
    // Strips leading zeros but keeps the last digit: "0080" becomes "80" and "000" becomes "0". An
    // empty port stays empty and gets the scheme's default below.
    port.erase(0, std::min(port.find_first_not_of('0'), port.empty() ? 0 : port.size() - 1));
    if (port.empty()) {
        if (scheme == "http" || scheme == "ws") port = "80";
        else if (scheme == "https" || scheme == "wss") port = "443";
    }
    return scheme + "://" + lowerCase(host_) + (port.empty() ? "" : ":" + port);
}

bool URL::hasLoopbackHost() const {
    const std::string host = lowerCase(host_);
    if (host == "localhost") return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        // Comparing the parsed bytes makes every spelling equal, so "[0:0:0:0:0:0:0:1]" matches as
        // "[::1]" does.
        in6_addr address{};
        return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &address) == 1 &&
               std::memcmp(&address, &in6addr_loopback, sizeof address) == 0;
    }
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

} // namespace KeloAPIKit
