#pragma once

#include "platform/devices/ShellResult.hpp"
#include "platform/devices/ShellScript.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// A machine that runs one command line at a time and reports its output, exit code and the
/// directory it ended in. Shells never throw: every failure is inside the ShellResult. They
/// hold no state between commands (the caller carries `cwd` from one result to the next run),
/// so any thread may run any number of commands at once.
class DeviceShell {
public:
    virtual ~DeviceShell() = default;

    /// A label naming the machine the shell reaches.
    virtual std::string host() const = 0;

    /// Runs `command` starting in `cwd` (when given), stopped after `timeout`. Blocks.
    ShellResult run(const std::string& command, const std::optional<std::string>& cwd,
                    std::chrono::milliseconds timeout) const noexcept {
        return execute(command, cwd, timeout);
    }
    ShellResult run(const std::string& command, const std::optional<std::string>& cwd = std::nullopt) const noexcept {
        return execute(command, cwd, ShellScript::defaultTimeout);
    }

    /// The home directory of the shell's user: $HOME as the shell prints it, when the command
    /// succeeds and the path is absolute; nullopt otherwise.
    std::optional<std::string> home() const noexcept;

protected:
    /// Runs a transport program (ssh, the workspace tool) that carries a wrapped script:
    /// standard error apart, trimmed into the transport notes; the fallback directory is `cwd`,
    /// or "/" without one.
    static ShellResult runTransport(const std::string& executable, const std::vector<std::string>& arguments,
                                    const std::optional<std::string>& cwd, std::chrono::milliseconds timeout) noexcept;

    virtual ShellResult execute(const std::string& command, const std::optional<std::string>& cwd,
                                std::chrono::milliseconds timeout) const noexcept = 0;
};

} // namespace KeloAPIKit
