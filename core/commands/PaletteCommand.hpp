#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace TessalyCore {

/// One command as the user gave it, typed into the palette or opened as a "tessaly:" URL.
/// It says what to do, not how: the application model carries it out. Compares by case and
/// payload. Pure: any thread.
struct PaletteCommand {
    /// Scan the stems folder at `path` and plan a session; without a path, show the session face.
    struct Build {
        std::optional<std::string> path;
        bool operator==(const Build&) const = default;
    };
    /// Print the versions whose names match; an empty list prints every enabled version.
    struct Print {
        std::vector<std::string> versions;
        bool operator==(const Print&) const = default;
    };
    /// Print the limiter-off version for the mastering row whose target names the engineer.
    struct PrintToMastering {
        std::optional<std::string> engineer;
        bool operator==(const PrintToMastering&) const = default;
    };
    /// Mute (`on`) or un-mute the tracks matching the names.
    struct Mute {
        std::vector<std::string> tracks;
        bool on = true;
        bool operator==(const Mute&) const = default;
    };
    /// Solo (`on`) or un-solo the tracks matching the names.
    struct Solo {
        std::vector<std::string> tracks;
        bool on = true;
        bool operator==(const Solo&) const = default;
    };
    /// Not understood: the trimmed palette text, or the URL as given.
    struct Unknown {
        std::string text;
        bool operator==(const Unknown&) const = default;
    };
    struct Deliver {
        bool operator==(const Deliver&) const = default;
    };
    struct OpenSpec {
        bool operator==(const OpenSpec&) const = default;
    };

    std::variant<Build, Print, PrintToMastering, Mute, Solo, Unknown, Deliver, OpenSpec> value;

    bool operator==(const PaletteCommand&) const = default;

    /// The command of a line typed into the palette, compared without regard to case. Version
    /// names and engineers come out lower-cased, paths and track names as typed ("~" and
    /// "~user" expanded in paths). Anything else is Unknown; never fails.
    static PaletteCommand parse(std::string_view text);

    /// The command of a "tessaly:" URL (scheme in any case): the verb is the host, or the path
    /// without its slashes when there is no host; query names are compared lower-cased, the
    /// first of a repeated name wins, values stay as given ("+" is a plus sign). Nothing for a
    /// text without a scheme or with another scheme; Unknown for a verb we do not know.
    static std::optional<PaletteCommand> fromURL(std::string_view url);

    /// The palette's rows for the text typed so far: fixed templates, then one row per version
    /// after "print ", one per track after "mute " or "unmute ", each row once, in that order.
    static std::vector<std::string> suggestions(std::string_view typed, const std::vector<std::string>& versionNames,
                                                const std::vector<std::string>& trackNames);
};

/// The names of a typed list: " and ", "+" and " & " separate like ",", pieces are trimmed of
/// tabs and Unicode spaces (a no-break space too), empty ones dropped; order and repeats kept.
/// Pure: any thread.
std::vector<std::string> splitVersionList(std::string_view text);

} // namespace TessalyCore
