#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TessalyApp {

/// What one start of the program asks of the running application: open its window, open a
/// URL, run one of the four intents or toggle the palette. A second start forwards it to the
/// first, which runs it once the model exists.
struct LaunchRequest {
    enum class Kind { open, url, buildSession, print, deliver, openSpec, togglePalette };

    Kind kind = Kind::open;
    std::string url{};                     ///< for `url`
    std::optional<std::string> folder{};   ///< for `buildSession`; absent: only show the Session face
    std::optional<std::string> versions{}; ///< for `print`, comma-separated; absent: every enabled version
    /// Hand the request to a running instance or do nothing: this start never becomes the app.
    /// Stays with the start that asks; it is not sent.
    bool onlyIfRunning = false;
    /// `--help`: print the usage and end; nothing is started or forwarded.
    bool showUsage = false;
    /// `--version`: print the program's version and end; nothing is started or forwarded.
    bool showVersion = false;

    bool operator==(const LaunchRequest&) const = default;

    /// The request of a command line without the program name:
    ///   [--if-running] ( (nothing) | URL | --toggle-palette
    ///   | intent build-session [--folder P] | intent print [--versions "a,b"]
    ///   | intent deliver | intent open-spec ) | --help | --version
    /// Arguments that are not UTF-8 are repaired (each bad sequence becomes U+FFFD), so every
    /// request can be encoded. A relative --folder is taken from `workingFolder`, the starting
    /// program's folder, since the instance that runs the request may work elsewhere; an empty
    /// `workingFolder` leaves it as given; so is the relative path of a "tessaly://build?path="
    /// URL, which is given again with the absolute path.
    /// Throws AppError (usage) naming what it did not understand.
    static LaunchRequest parse(const std::vector<std::string>& arguments,
                               const std::filesystem::path& workingFolder = {});

    /// The version names of a `print` request's "a, b" text: split at commas, trimmed of tabs
    /// and Unicode spaces, empty pieces dropped, order kept.
    static std::vector<std::string> versionNames(std::string_view text);

    /// One line of JSON without a newline, for the local socket; decode() reads it back and
    /// throws AppError (handOff) for a line that is not a request.
    std::string encode() const;
    static LaunchRequest decode(std::string_view line);
};

/// The exit status of `tessaly --if-running` when no instance answered.
constexpr int noInstanceStatus = 3;

/// The usage text the program prints for a bad command line and for --help.
extern const char* const launchUsage;

} // namespace TessalyApp
