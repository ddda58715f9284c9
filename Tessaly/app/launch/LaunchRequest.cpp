/*
 * Turns a command line into a LaunchRequest and carries it between two processes as one line of
 * JSON. parse() resolves relative folders in the starting process, so the request can run from
 * another working folder. encode() writes the kind and its operands, and decode() rebuilds them on
 * the receiving side, both through the table kindNames. A bad command line ends in refuse() with a
 * usage error, a bad line in a hand-off error.
 */
#include "Tessaly/app/launch/LaunchRequest.hpp"

#include "Tessaly/app/shell/AppError.hpp"
#include "core/commands/PaletteCommand.hpp"
#include "support/text/Text.hpp"
#include "support/text/UnicodeSpace.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <utility>

namespace TessalyApp {

const char* const launchUsage =
    "usage: tessaly [--if-running] [URL | --toggle-palette | intent build-session [--folder PATH]\n"
    "                | intent print [--versions \"a,b\"] | intent deliver | intent open-spec]\n"
    "       tessaly --help | --version";

namespace {

using Kind = LaunchRequest::Kind;

// encode() and decode() both search this table, so a new Kind needs a row here: without one
// encode() writes no "kind" and decode() refuses the line.
constexpr std::array<std::pair<Kind, const char*>, 7> kindNames{{{Kind::open, "open"},
                                                                 {Kind::url, "url"},
                                                                 {Kind::buildSession, "build-session"},
                                                                 {Kind::print, "print"},
                                                                 {Kind::deliver, "deliver"},
                                                                 {Kind::openSpec, "open-spec"},
                                                                 {Kind::togglePalette, "toggle-palette"}}};

// The newline and launchUsage must stay the exact end of the message: complain() in main.cpp looks
// for that ending to print the usage with its line breaks and escape what precedes it.
[[noreturn]] void refuse(const std::string& what) {
    throw AppError(AppError::Kind::usage, what + "\n" + launchUsage);
}

/// A URL starts with a scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
bool looksLikeURL(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(text[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

/// The value of the one option `name` an intent may take, from the arguments after the intent.
std::optional<std::string> option(const std::vector<std::string>& arguments, const std::string& name) {
    // The list still starts with "intent" and the intent's name, so two entries mean no option and
    // four mean a name with its value; three or five are refused. An empty value comes back as an
    // empty string, not as absent.
    if (arguments.size() <= 2) return std::nullopt;
    if (arguments.size() != 4 || arguments[2] != name)
        refuse("'intent " + arguments[1] + "' takes only " + name + " VALUE");
    return arguments[3];
}

/// Every byte but the unreserved ones as %XX, so a path survives as one query value.
std::string percentEncoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 would be negative and index outside hex. With
        // the cast it gives hex[12] and hex[3], so "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 15]);
        }
    }
    return out;
}

/// A build URL with a relative folder, given again with the folder taken from `workingFolder`:
/// the running instance works in another folder than the start that names it.
std::string withAbsoluteBuildPath(const std::string& url, const std::filesystem::path& workingFolder) {
    if (workingFolder.empty()) return url;
    const auto command = TessalyCore::PaletteCommand::fromURL(url);
    if (!command) return url;
    const auto* build = std::get_if<TessalyCore::PaletteCommand::Build>(&command->value);
    if (!build || !build->path || build->path->empty() || std::filesystem::path(*build->path).is_absolute())
        return url;
    // lexically_normal() works on the text alone, so the folder need not exist: "/home/a" with
    // "../b" gives "/home/b". The working folder may itself hold bytes that are not UTF-8, hence
    // the repair after joining.
    const auto absolute = Support::Text::repairedUTF8((workingFolder / *build->path).lexically_normal().string());
    return "tessaly://build?path=" + percentEncoded(absolute);
}

} // namespace

LaunchRequest LaunchRequest::parse(const std::vector<std::string>& given,
                                   const std::filesystem::path& workingFolder) {
    if (!given.empty() && given.front() == "--if-running") {
        // The flag is stripped and the rest parsed as usual. If the rest begins with the flag
        // again, the inner call has already set onlyIfRunning, which is how the repeat is noticed.
        LaunchRequest request = parse({given.begin() + 1, given.end()}, workingFolder);
        if (request.onlyIfRunning) refuse("--if-running is given twice");
        request.onlyIfRunning = true;
        return request;
    }
    // Repaired before anything is stored, because dump() in encode() throws on invalid UTF-8.
    std::vector<std::string> arguments;
    for (const auto& argument : given)
        arguments.push_back(Support::Text::repairedUTF8(argument));
    LaunchRequest request;
    if (arguments.empty()) return request;
    const auto& first = arguments[0];
    if (first == "intent") {
        if (arguments.size() < 2) refuse("'intent' needs one of build-session, print, deliver, open-spec");
        const auto& intent = arguments[1];
        if (intent == "build-session") {
            request.kind = Kind::buildSession;
            request.folder = option(arguments, "--folder");
            // An empty --folder value stays empty rather than turning into the working folder.
            if (request.folder && !request.folder->empty() && !workingFolder.empty() &&
                std::filesystem::path(*request.folder).is_relative())
                request.folder = Support::Text::repairedUTF8((workingFolder / *request.folder).string());
        } else if (intent == "print") {
            request.kind = Kind::print;
            request.versions = option(arguments, "--versions");
        } else if (intent == "deliver" || intent == "open-spec") {
            if (arguments.size() > 2) refuse("'intent " + intent + "' takes no arguments");
            request.kind = intent == "deliver" ? Kind::deliver : Kind::openSpec;
        } else {
            refuse("unknown intent '" + intent + "'");
        }
        return request;
    }
    if (arguments.size() != 1) refuse("too many arguments");
    if (first == "--help" || first == "-h") {
        request.showUsage = true;
    } else if (first == "--version") {
        request.showVersion = true;
    } else if (first == "--toggle-palette") {
        request.kind = Kind::togglePalette;
    } else if (looksLikeURL(first)) {
        request.kind = Kind::url;
        request.url = withAbsoluteBuildPath(first, workingFolder);
    } else {
        refuse("unknown argument '" + first + "'");
    }
    return request;
}

std::vector<std::string> LaunchRequest::versionNames(std::string_view text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // The bound includes size(), a start substr() still accepts, so an empty text or the end after
    // a last comma passes through as an empty piece. min() turns a missing comma into the end of
    // the text; npos + 1 would wrap to 0 and loop forever. "a, ,b" gives "a" and "b".
    while (start <= text.size()) {
        const auto comma = std::min(text.find(',', start), text.size());
        const auto piece = Support::UnicodeSpace::trimmedHorizontal(text.substr(start, comma - start));
        if (!piece.empty()) names.emplace_back(piece);
        start = comma + 1;
    }
    return names;
}

std::string LaunchRequest::encode() const {
    nlohmann::json object;
    for (const auto& [value, name] : kindNames)
        if (value == kind) object["kind"] = name;
    if (kind == Kind::url) object["url"] = url;
    // An absent option is left out rather than written as null, which decode() would refuse as not
    // being a string.
    if (folder) object["folder"] = *folder;
    if (versions) object["versions"] = *versions;
    return object.dump();
}

LaunchRequest LaunchRequest::decode(std::string_view line) {
    // With exceptions off, a line that is not JSON yields a discarded value, which the is_object()
    // test rejects.
    const auto object = nlohmann::json::parse(line, nullptr, false);
    const auto bad = [] {
        return AppError(AppError::Kind::handOff, "the running Tessaly received a garbled request");
    };
    if (!object.is_object() || !object.contains("kind") || !object["kind"].is_string()) throw bad();
    LaunchRequest request;
    bool known = false;
    for (const auto& [value, name] : kindNames)
        if (object["kind"] == name) {
            request.kind = value;
            known = true;
        }
    if (!known) throw bad();
    const auto text = [&](const char* key) -> std::optional<std::string> {
        // A missing key means an absent operand and is accepted; a key holding anything but a
        // string spoils the whole line.
        if (!object.contains(key)) return std::nullopt;
        if (!object[key].is_string()) throw bad();
        return object[key].get<std::string>();
    };
    request.url = text("url").value_or("");
    request.folder = text("folder");
    request.versions = text("versions");
    return request;
}

} // namespace TessalyApp
