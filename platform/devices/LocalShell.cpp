/*
 * Runs a command in the local login shell: it picks a start directory, wraps the command, runs the
 * process there and parses output and final directory from what was printed.
 */
#include "platform/devices/LocalShell.hpp"

#include "platform/devices/ProcessRunner.hpp"
#include "support/files/HomePath.hpp"

#include <array>
#include <filesystem>
#include <unistd.h>

namespace KeloAPIKit {

std::string LocalShell::host() const {
    // Zero-filled and passed one byte short, so the name stays terminated even if gethostname cuts
    // it without a terminator.
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return "mac";
    return name.data();
}

ShellResult LocalShell::execute(const std::string& command, const std::optional<std::string>& cwd,
                                std::chrono::milliseconds timeout) const noexcept {
    try {
        std::error_code error;
        // With the error_code overload, a failed check counts as a missing directory instead of
        // throwing.
        const std::string start =
            cwd && !cwd->empty() && std::filesystem::exists(*cwd, error) ? *cwd : Support::HomePath::home();
        // The start directory is set on the process, so the script needs no cd of its own.
        const std::string script = ShellScript::wrap(command, std::nullopt);
        const auto outcome = ProcessRunner::run(shellPath_, {"-lc", script}, start, timeout, true);
        auto [output, finalCwd] = ShellScript::parse(outcome.output, start);
        return ShellResult{std::move(output), outcome.timedOut ? -1 : outcome.status, std::move(finalCwd),
                           outcome.timedOut, "", outcome.truncated};
    } catch (...) {
        return ShellResult{"", -1, cwd.value_or("/"), false, "", false};
    }
}

} // namespace KeloAPIKit
