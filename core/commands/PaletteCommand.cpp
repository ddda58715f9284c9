/*
 * Turns typed text or a tessaly link into one PaletteCommand value and completes half-typed text.
 * parse tests the lower-cased text against command words in a fixed order, while fromURL takes the
 * verb from the link's host or path and the arguments from its query. Both use splitVersionList
 * for name lists and expandTilde for build paths, so these read alike by either route. suggestions
 * stands apart and compares candidate rows with the typed prefix. Nothing is carried out here and
 * no state is kept between calls.
 */
#include "core/commands/PaletteCommand.hpp"

#include "support/files/HomePath.hpp"
#include "support/text/Text.hpp"
#include "support/text/UnicodeSpace.hpp"

#include <algorithm>
#include <array>
#include <pwd.h>
#include <unistd.h>

namespace TessalyCore {

namespace {

using Support::Text;

/// `text` without horizontal space at either end: tabs and every Unicode space, so a no-break
/// space pasted from a mail is blank as a typed one is.
std::string_view trimmedHorizontally(std::string_view text) {
    return Support::UnicodeSpace::trimmedHorizontal(text);
}

/// `text` without the given pieces (some of them several bytes long) at either end.
std::string_view trimmedOf(std::string_view text, const std::vector<std::string_view>& pieces) {
    for (bool cut = true; cut && !text.empty();) {
        cut = false;
        for (const std::string_view piece : pieces) {
            if (text.starts_with(piece)) {
                text.remove_prefix(piece.size());
                cut = true;
            }
            if (text.ends_with(piece)) {
                text.remove_suffix(piece.size());
                cut = true;
            }
        }
    }
    return text;
}

/// "~" or "~/x" below our home folder, "~name" or "~name/x" below that user's; a user we
/// cannot find, and every other text, stays as it is.
std::string expandTilde(std::string_view path) {
    if (!path.starts_with('~')) return std::string(path);
    const auto slash = path.find('/');
    // For "~anna/x" the slash is at 5, so four characters from index 1 give "anna". Without a
    // slash the rest of the text is the name.
    const std::string_view user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    if (user.empty()) return Support::HomePath::expand(path);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system states no size, hence the fallback.
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    const std::string name(user);
    // An unknown user is reported as success with `found` left null, so both are tested. The
    // entry's strings live in `buffer`, and the result copies them before it goes.
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return std::string(path);
    return std::string(found->pw_dir) + std::string(slash == std::string_view::npos ? "" : path.substr(slash));
}

// Compares plain ASCII ranges, so the answer does not depend on the locale.
bool isSchemeCharacter(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Gives -1 for a character that is no hex digit, which percentDecoded takes as a sign to leave the
// escape alone.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// %XX escapes decoded; a "+" stays a plus sign, and a broken escape stays as written.
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // "%2F" gives 2 * 16 + 15 = 47, a slash. Skipping two more here and one in the
                // loop header passes the whole escape.
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

struct QueryItems {
    std::vector<std::pair<std::string, std::string>> items; ///< names lower-cased, in order

    /// The value of the first item named `name`; nullopt when there is none.
    std::optional<std::string> value(std::string_view name) const {
        for (const auto& [key, value] : items)
            if (key == name) return value;
        return std::nullopt;
    }
};

QueryItems queryItems(std::string_view query) {
    QueryItems result;
    std::size_t start = 0;
    // The `<=` lets "a=1&" yield a last item with an empty name, which a lookup by a real key
    // passes over. An empty query yields no items.
    while (start <= query.size() && !query.empty()) {
        const auto end = std::min(query.find('&', start), query.size());
        const std::string_view item = query.substr(start, end - start);
        const auto equals = item.find('=');
        // Decoding comes after the split at "&" and "=", so an escaped "%26" inside a value stays
        // part of it. An item without "=" is kept with an empty value, which differs from a
        // missing item.
        std::string name = Text::lowercased(percentDecoded(item.substr(0, equals)));
        std::string value = equals == std::string_view::npos ? "" : percentDecoded(item.substr(equals + 1));
        result.items.emplace_back(std::move(name), std::move(value));
        start = end + 1;
    }
    return result;
}

PaletteCommand command(auto value) {
    return PaletteCommand{std::move(value)};
}

PaletteCommand parseBuild(std::string_view trimmed) {
    std::string_view rest = trimmedHorizontally(trimmed.substr(5));
    // Works on the text in its typed letter case, since the path may depend on it; a lower-cased
    // copy serves the test alone. "Build from ~/Mixes" leaves "~/Mixes".
    if (Text::lowercased(rest).starts_with("from ")) rest.remove_prefix(5);
    if (rest.empty()) return command(PaletteCommand::Build{});
    return command(PaletteCommand::Build{expandTilde(rest)});
}

// Receives the lower-cased text, so version and engineer names come out in lower case: "Print
// Master + TV" gives "master" and "tv".
PaletteCommand parsePrint(std::string_view lower) {
    const std::string rest(trimmedHorizontally(lower.substr(5)));
    if (rest.starts_with("to mastering") || rest.starts_with("for mastering")) {
        const std::string unnamed = Text::replacedAll(Text::replacedAll(rest, "to mastering", ""), "for mastering", "");
        const std::string engineer(trimmedOf(unnamed, {" ", "\u2014", "-", ":"}));
        if (engineer.empty()) return command(PaletteCommand::PrintToMastering{});
        return command(PaletteCommand::PrintToMastering{engineer});
    }
    if (rest.empty() || rest == "all" || rest == "everything") return command(PaletteCommand::Print{});
    return command(PaletteCommand::Print{splitVersionList(rest)});
}

} // namespace

std::vector<std::string> splitVersionList(std::string_view text) {
    // Every separator is first turned into a comma, so one loop can split them all. The words
    // "and" and "&" need a space on both sides, which keeps "R&B" whole, while "+" splits without
    // spaces.
    std::string joined = Text::replacedAll(std::string(text), " and ", ",");
    joined = Text::replacedAll(Text::replacedAll(std::move(joined), "+", ","), " & ", ",");
    std::vector<std::string> names;
    std::size_t start = 0;
    for (;;) {
        const auto comma = joined.find(',', start);
        const std::string_view piece =
            trimmedHorizontally(std::string_view(joined).substr(start, comma == std::string::npos ? std::string::npos
                                                                                                   : comma - start));
        // Empty pieces are dropped, so "a,,b" gives two names and blank text gives an empty list.
        if (!piece.empty()) names.emplace_back(piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names;
}

PaletteCommand PaletteCommand::parse(std::string_view text) {
    const std::string_view trimmed = Support::UnicodeSpace::trimmed(text);
    const std::string lower = Text::lowercased(trimmed);
    if (lower.empty()) return command(Unknown{});
    // The order of the tests decides: build and print come before the search for "spec sheet"
    // anywhere in the text, so "print spec sheet" is still a print.
    if (lower.starts_with("build")) return parseBuild(trimmed);
    if (lower.starts_with("print")) return parsePrint(lower);
    if (lower == "deliver" || lower.starts_with("deliver ")) return command(Deliver{});
    if (lower == "spec" || lower.find("spec sheet") != std::string::npos || lower == "open spec" || lower == "specs")
        return command(OpenSpec{});

    struct Toggle {
        std::string_view word;
        bool solo, on;
    };
    static constexpr std::array<Toggle, 4> toggles{
        {{"unmute", false, false}, {"mute", false, true}, {"unsolo", true, false}, {"solo", true, true}}};
    for (const Toggle& toggle : toggles) {
        // The word must stand alone or be followed by a space, so "muted" does not match and the
        // order of the table does not matter.
        if (lower != toggle.word && !lower.starts_with(std::string(toggle.word) + " ")) continue;
        // Cuts the word from the typed text, not the lower-cased one, so track names keep their
        // letter case: "Mute Lead Vox, Kick" gives "Lead Vox" and "Kick".
        std::vector<std::string> tracks = splitVersionList(trimmedHorizontally(trimmed.substr(toggle.word.size())));
        if (toggle.solo) return command(Solo{std::move(tracks), toggle.on});
        return command(Mute{std::move(tracks), toggle.on});
    }
    return command(Unknown{std::string(trimmed)});
}

std::optional<PaletteCommand> PaletteCommand::fromURL(std::string_view url) {
    const auto colon = url.find(':');
    // nullopt means the text is no tessaly link at all; a tessaly link with an unfamiliar verb
    // comes back as Unknown instead.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
        if (!isSchemeCharacter(url[i], i == 0)) return std::nullopt;
    if (Text::lowercased(url.substr(0, colon)) != "tessaly") return std::nullopt;

    std::string_view rest = url.substr(colon + 1);
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    std::string_view query;
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    std::string_view host;
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        host = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
        // A bracketed host has colons of its own, so no port is cut from it.
        if (const auto port = host.rfind(':'); port != std::string_view::npos && host.find(']') == std::string_view::npos)
            host = host.substr(0, port);
    }
    std::string_view verbText = host;
    if (verbText.empty()) {
        verbText = rest;
        while (verbText.starts_with('/')) verbText.remove_prefix(1);
        while (verbText.ends_with('/')) verbText.remove_suffix(1);
    }
    const std::string verb = Text::lowercased(percentDecoded(verbText));
    const QueryItems items = queryItems(query);
    const auto names = [&](std::string_view key) {
        const auto value = items.value(key);
        return value ? splitVersionList(*value) : std::vector<std::string>{};
    };
    const bool on = items.value("on") != std::optional<std::string>("false");

    if (verb == "build") {
        const auto path = items.value("path");
        if (!path) return command(Build{});
        return command(Build{expandTilde(*path)});
    }
    if (verb == "print") return command(Print{names("versions")});
    if (verb == "print-to-mastering" || verb == "mastering") return command(PrintToMastering{items.value("engineer")});
    if (verb == "deliver") return command(Deliver{});
    if (verb == "open-spec" || verb == "spec") return command(OpenSpec{});
    if (verb == "mute") return command(Mute{names("tracks"), on});
    if (verb == "unmute") return command(Mute{names("tracks"), false});
    if (verb == "solo") return command(Solo{names("tracks"), on});
    return command(Unknown{std::string(url)});
}

std::vector<std::string> PaletteCommand::suggestions(std::string_view typed,
                                                     const std::vector<std::string>& versionNames,
                                                     const std::vector<std::string>& trackNames) {
    static constexpr std::array<std::string_view, 8> templates{
        "build from ",   "print all", "print master + instrumental", "print to mastering", "deliver",
        "open spec sheet", "mute ",   "unmute "};
    const std::string lower = Text::lowercased(typed);
    std::vector<std::string> rows;
    // Keeps each row once, in the order first offered: a version named "All" adds nothing after
    // the template "print all".
    const auto offer = [&rows](std::string row) {
        if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(std::move(row));
    };
    // Empty typed text is a prefix of every template, so all eight are offered. Leading spaces are
    // not trimmed and match none.
    for (const std::string_view row : templates)
        if (row.starts_with(lower)) offer(std::string(row));
    if (lower.starts_with("print ")) {
        for (const std::string& name : versionNames) {
            std::string row = "print " + Text::lowercased(name);
            if (row.starts_with(lower)) offer(std::move(row));
        }
    }
    if (lower.starts_with("mute ") || lower.starts_with("unmute ")) {
        // "unmute " does not start with "mute ", so this one test tells the two apart.
        const std::string prefix = lower.starts_with("mute ") ? "mute " : "unmute ";
        for (const std::string& name : trackNames) {
            std::string row = prefix + name;
            // The row keeps the track's own letter case and is lower-cased for the comparison
            // alone, unlike the version rows above, which are offered in lower case.
            if (Text::lowercased(row).starts_with(lower)) offer(std::move(row));
        }
    }
    return rows;
}

} // namespace TessalyCore
