#pragma once

#include "platform/devices/DeviceShell.hpp"

#include <optional>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// Runs commands on another machine through the system's ssh client, never prompting
/// (BatchMode): ssh's own complaints arrive as the transport notes. A plain value.
class SSHShell : public DeviceShell {
public:
    /// `host` labels the machine; `hostAddress` when not given.
    SSHShell(std::string hostAddress, std::string user, int port, std::optional<std::string> host,
             std::string sshPath);

    const std::string& hostAddress() const { return hostAddress_; }
    const std::string& user() const { return user_; }
    int port() const { return port_; }
    const std::string& sshPath() const { return sshPath_; }
    std::string host() const override { return host_; }

    /// ssh's argument vector for a wrapped script: options, "-p" unless the port is 22,
    /// user@hostAddress, then "sh", "-c" and the quoted script.
    std::vector<std::string> arguments(const std::string& script) const;

    /// A destination ssh would read as an option of its own ("-oProxyCommand=…" runs a local
    /// command): one whose user or address starts with "-".
    bool hasValidDestination() const;

protected:
    /// Refuses an invalid destination without starting anything ("invalid ssh destination").
    ShellResult execute(const std::string& command, const std::optional<std::string>& cwd,
                        std::chrono::milliseconds timeout) const noexcept override;

private:
    std::string hostAddress_, user_;
    int port_;
    std::string sshPath_, host_;
};

} // namespace KeloAPIKit
