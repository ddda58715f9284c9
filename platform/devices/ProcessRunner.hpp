#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// Runs one program on this machine to its end and hands back what it printed, bounded
/// however much that is. Never throws: every failure, a program that cannot start included,
/// is inside the outcome. Any thread; any number of runs at once.
struct ProcessRunner {
    struct Outcome {
        /// The newest 65,536 bytes of standard output as UTF-8 (malformed bytes become U+FFFD),
        /// behind a truncation notice when more was printed.
        std::string output;
        /// Standard error as UTF-8 (its newest 65,536 bytes); empty when merged into output.
        std::string errors;
        /// The exit status, or the number of the signal that ended the program; -1 when the
        /// run timed out or the program could not start.
        int status = 0;
        bool timedOut = false;
        /// More standard output came than `output` holds; the caller cannot have all of it.
        bool truncated = false;

        bool operator==(const Outcome&) const = default;
    };

    static constexpr std::size_t outputCeiling = 262144;
    static constexpr std::size_t errorsCeiling = 65536;
    /// How much of the kept standard output becomes text.
    static constexpr std::size_t textWindow = 65536;
    static constexpr std::chrono::milliseconds smallestTimeout{100};
    static constexpr std::chrono::milliseconds termGrace{500};
    static constexpr std::chrono::milliseconds killWait{2000};
    /// How long after the program ended its descendants may still hold the pipes open.
    static constexpr std::chrono::milliseconds readerGrace{1500};

    /// Runs `executable` (an absolute path) with `arguments` after the program name, no shell
    /// in between, standard input from /dev/null, in `cwd` when given. Past `timeout` (at least
    /// 0.1 s) the program gets SIGTERM, then SIGKILL half a second later. `environment`, when
    /// given, is the child's whole environment. Blocks the calling thread until the program has
    /// ended and its output is read, or the reader grace has passed.
    static Outcome run(const std::string& executable, const std::vector<std::string>& arguments,
                       const std::optional<std::string>& cwd, std::chrono::milliseconds timeout, bool mergeStderr,
                       const std::optional<std::map<std::string, std::string>>& environment = std::nullopt) noexcept;

    /// The notice in front of standard output that was cut.
    static std::string truncationNotice();
};

} // namespace KeloAPIKit
