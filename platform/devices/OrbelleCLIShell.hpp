#pragma once

#include "platform/devices/DeviceShell.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace KeloAPIKit {

/// Runs commands on a registered device through the workspace's command-line tool
/// (`orbelle shell DEVICE [--addr ADDRESS] --command ONE-WORD`). A plain value.
class OrbelleCLIShell : public DeviceShell {
public:
    /// `host` defaults to `device`; `executable` to the tool locateCLI finds in this process's
    /// environment, else the bare name "orbelle".
    OrbelleCLIShell(std::string device, std::optional<std::string> address = std::nullopt,
                    std::optional<std::string> host = std::nullopt,
                    std::optional<std::string> executable = std::nullopt);

    const std::string& device() const { return device_; }
    const std::optional<std::string>& address() const { return address_; }
    const std::string& executable() const { return executable_; }
    std::string host() const override { return host_; }

    /// The tool: $ORBELLE_CLI when it names an executable file, else the first executable of
    /// ~/bin, ~/.cargo/bin, /opt/homebrew/bin, /usr/local/bin and /usr/bin (each "/orbelle"),
    /// the home directory being $HOME, else the password database's for this user.
    static std::optional<std::string> locateCLI(const std::map<std::string, std::string>& environment);

    /// `executable` names an executable file.
    bool isAvailable() const;

    /// `sh -c eval${IFS}"$(echo${IFS}BASE64|base64${IFS}-d)"`: the script as one word for
    /// a tool that splits its command at blanks.
    static std::string oneWordCommand(const std::string& script);

    /// The tool's arguments for a wrapped script.
    std::vector<std::string> arguments(const std::string& script) const;

protected:
    /// Without the tool, answers at once with its note and starts nothing.
    ShellResult execute(const std::string& command, const std::optional<std::string>& cwd,
                        std::chrono::milliseconds timeout) const noexcept override;

private:
    std::string device_;
    std::optional<std::string> address_;
    std::string executable_, host_;
};

} // namespace KeloAPIKit
