/*
 * Picks the API base from overrides or the built-in origins and turns route paths and query items
 * into checked request URLs. url() joins the text, parses it and refuses plain http to a remote
 * host. webSocketURL() goes through url() first, so both share the same escaping and the same
 * refusal.
 */
#include "platform/foundation/KeloEnvironment.hpp"

#include "platform/foundation/KeloError.hpp"
#include "support/text/PercentCoding.hpp"

#include <cctype>

namespace KeloAPIKit {
namespace {

// Only the characters no URL may hold are escaped (space, controls, non-ASCII, "<>\^`{|}
// and the brackets that belong to hosts alone): the delimiters and any escapes the caller
// already wrote keep their meaning.
std::string escapeIllegal(std::string_view path) {
    // "%" is among the kept characters, so a caller's "%2F" stays as it is and does not become
    // "%252F". A "%" meant as plain text must therefore be encoded before it gets here.
    return Support::PercentCoding::encode(path, "!$&'()*+,;=:/?#@%");
}

std::optional<URL> candidate(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto url = URL::parse(*text);
    // A text that parses but names no host counts as no candidate, so the search goes on to the
    // next source.
    if (!url || !url->hasHost()) return std::nullopt;
    return url;
}

} // namespace

const KeloEnvironment& KeloEnvironment::builtIn() {
    // Both literals must parse, because the optionals are dereferenced without a test.
    static const KeloEnvironment environment{*URL::parse("https://api.kelo.app"), *URL::parse("https://kelo.app")};
    return environment;
}

KeloEnvironment KeloEnvironment::resolve(const Sources& sources) {
    std::optional<URL> found;
    if (auto it = sources.environment.find(std::string(environmentKey)); it != sources.environment.end())
        found = candidate(it->second);
    // Either lookup may be left empty and is tested first: calling an empty std::function throws.
    if (!found && sources.userDefaults) found = candidate(sources.userDefaults(settingsKey));
    if (!found && sources.bundle) found = candidate(sources.bundle(settingsKey));
    if (!found) return builtIn();
    return {*found, builtIn().webOrigin};
}

URL KeloEnvironment::url(std::string_view path, const std::vector<QueryItem>& query) const {
    std::string text = apiBaseURL.text();
    // A base ending in "/v1/" and the path "docs" give "/v1/docs": one slash goes here, one is
    // added below.
    if (text.ends_with('/')) text.pop_back();
    if (!path.starts_with('/')) text += '/';
    text += escapeIllegal(path);
    if (!query.empty()) {
        text += path.find('?') == std::string_view::npos ? '?' : '&';
        bool first = true;
        for (const auto& [name, value] : query) {
            if (!first) text += '&';
            first = false;
            text += percentEncodeComponent(name);
            text += '=';
            text += percentEncodeComponent(value);
        }
    }
    auto url = URL::parse(text);
    if (!url) throw KeloError::transport(std::string(KeloError::unreachableText));
    // Tokens and passwords cross in clear over plain http: only this machine may hear them.
    if (const std::string origin = url->origin();
        (origin.starts_with("http:") || origin.starts_with("ws:")) && !url->hasLoopbackHost())
        throw KeloError::transport(std::string(plainHTTPRefusal) + "; " + url->host() + " needs https");
    return *url;
}

std::optional<URL> KeloEnvironment::webSocketURL(std::string_view path, const std::vector<QueryItem>& query) const {
    std::optional<URL> http;
    try {
        http = url(path, query);
    } catch (const KeloError&) {
        // A plain-http refusal ends here too, so the caller learns that there is no URL but not
        // why.
        return std::nullopt;
    }
    std::string scheme = http->scheme();
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "https" || scheme == "wss") scheme = "wss";
    else if (scheme == "http" || scheme == "ws") scheme = "ws";
    else return std::nullopt;
    // '#' may stand nowhere in a parsed URL but before its fragment.
    std::string_view rest = std::string_view(http->text()).substr(http->scheme().size());
    // The rest still begins with the colon, since only the scheme's letters were cut; without a
    // "#", find gives npos and substr keeps everything.
    rest = rest.substr(0, rest.find('#'));
    return URL::parse(scheme + std::string(rest));
}

std::string percentEncodeComponent(std::string_view text) {
    return Support::PercentCoding::encode(text);
}

} // namespace KeloAPIKit
