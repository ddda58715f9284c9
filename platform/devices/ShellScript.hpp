#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace KeloAPIKit {

/// How a command line is wrapped so the directory it ends in comes back with its output, and
/// how texts are quoted for a POSIX shell. Pure: any thread.
struct ShellScript {
    static constexpr std::chrono::milliseconds defaultTimeout{30000};
    static constexpr std::size_t tailBytes = 65536;
    static constexpr std::string_view cwdMarker = "__KELO_CWD__";
    static constexpr std::string_view endMarker = "__KELO_END__";
    /// Opens every wrapped script: on exit, however the command ends, print a line feed, the
    /// markers around $PWD and a line feed.
    static constexpr std::string_view trapPrefix =
        R"(trap 'printf "\\n__KELO_CWD__%s__KELO_END__\\n" "$PWD"' EXIT; { )";
    /// Closes every wrapped script.
    static constexpr std::string_view closing = "\n }";

    /// `text` between single quotes, each single quote inside written as '\''.
    static std::string quote(std::string_view text);

    /// `command` behind a silent cd into `cwd` (when given and not empty) and the trailer trap.
    static std::string wrap(std::string_view command, const std::optional<std::string>& cwd);

    struct Parsed {
        std::string output, cwd;
        bool operator==(const Parsed&) const = default;
    };
    /// Splits the trailer off captured output. Carriage returns are dropped; the directory is
    /// the last trailer's when it is absolute, else `fallbackCwd`; line breaks at both ends
    /// of the output are trimmed.
    static Parsed parse(std::string_view captured, const std::string& fallbackCwd);
};

} // namespace KeloAPIKit
