#pragma once

#include <string>
#include <string_view>

namespace Support {

/// "~" at the start of a user's path. The home folder is $HOME, else the password database's
/// entry for the current user. Reads the environment: any thread, as long as nobody sets HOME.
struct HomePath {
    static std::string home();
    /// "~" or "~/x" with the home folder in place of "~"; any other text unchanged.
    static std::string expand(std::string_view path);
    /// Where the user's application data lives: $XDG_DATA_HOME when it is an absolute path,
    /// else "~/.local/share".
    static std::string dataHome();
    /// The home folder (or a path below it) with "~" in its place; any other text unchanged.
    static std::string abbreviate(std::string_view path);
};

} // namespace Support
