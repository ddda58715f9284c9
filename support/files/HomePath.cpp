/*
 * Turns "~" into the home folder and back. Both directions, and the fallback for the data folder,
 * go through home(), which looks the folder up afresh on each call. Only text is handled: no path
 * is checked for existence.
 */
#include "support/files/HomePath.hpp"

#include <cstdlib>
#include <fmt/core.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace Support {

std::string HomePath::home() {
    if (const char* value = std::getenv("HOME"); value && *value) return value;
    // The strings of `entry` point into this buffer, so it must live until the result is copied
    // out. An entry too large for it makes the lookup fail, giving "/".
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::string HomePath::dataHome() {
    // The base-directory rules ignore a relative value.
    if (const char* value = std::getenv("XDG_DATA_HOME"); value && value[0] == '/') return value;
    return expand("~/.local/share");
}

std::string HomePath::expand(std::string_view path) {
    if (path == "~") return home();
    if (path.starts_with("~/")) {
        std::string folder = home();
        // With a home of "/", "~/x" gives "/x", not "//x".
        if (folder.ends_with('/')) folder.pop_back();
        return folder + std::string(path.substr(1));
    }
    return std::string(path);
}

std::string HomePath::abbreviate(std::string_view path) {
    std::string folder = home();
    while (folder.size() > 1 && folder.ends_with('/'))
        folder.pop_back();
    // Only at a folder boundary: "/home/al" must not turn "/home/alice" into "~ice".
    if (folder == "/" || !path.starts_with(folder)) return std::string(path);
    if (path.size() == folder.size()) return "~";
    // With the home "/home/al", "/home/al/x" has '/' at index 8 and gives "~/x".
    if (path[folder.size()] == '/') return fmt::format("~{}", path.substr(folder.size()));
    return std::string(path);
}

} // namespace Support
