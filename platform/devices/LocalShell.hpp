#pragma once

#include "platform/devices/DeviceShell.hpp"

#include <string>

namespace KeloAPIKit {

/// Runs commands in this computer's login shell (`shellPath -lc`), standard error merged
/// into the output. A plain value.
class LocalShell : public DeviceShell {
public:
    explicit LocalShell(std::string shellPath) : shellPath_(std::move(shellPath)) {}

    const std::string& shellPath() const { return shellPath_; }
    /// This computer's name; "mac" when it has none.
    std::string host() const override;

protected:
    /// Starts in `cwd` when something exists there, else in the user's home directory, which
    /// is then also the fallback directory.
    ShellResult execute(const std::string& command, const std::optional<std::string>& cwd,
                        std::chrono::milliseconds timeout) const noexcept override;

private:
    std::string shellPath_;
};

} // namespace KeloAPIKit
