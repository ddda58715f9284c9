/*
 * Turns a command into an ssh argument vector and passes it to the transport. The script is
 * wrapped first, then quoted, because the remote login shell parses the line once before sh sees
 * it.
 */
#include "platform/devices/SSHShell.hpp"

namespace KeloAPIKit {

// The label falls back to the member hostAddress_, since the parameter has been moved from by
// then; this relies on hostAddress_ being declared before host_.
SSHShell::SSHShell(std::string hostAddress, std::string user, int port, std::optional<std::string> host,
                   std::string sshPath)
    : hostAddress_(std::move(hostAddress)), user_(std::move(user)), port_(port), sshPath_(std::move(sshPath)),
      host_(host.value_or(hostAddress_)) {}

std::vector<std::string> SSHShell::arguments(const std::string& script) const {
    std::vector<std::string> words{"-o", "BatchMode=yes", "-o", "ConnectTimeout=8", "-o", "ServerAliveInterval=30"};
    // Without "-p", ssh's own configuration can still choose the port.
    if (port_ != 22) {
        words.emplace_back("-p");
        words.push_back(std::to_string(port_));
    }
    words.push_back(user_ + "@" + hostAddress_);
    // ssh joins the words after the destination into one remote command line for the
    // remote login shell, so the script travels quoted as a single word.
    words.emplace_back("sh");
    words.emplace_back("-c");
    words.push_back(ShellScript::quote(script));
    return words;
}

bool SSHShell::hasValidDestination() const {
    return !user_.starts_with('-') && !hostAddress_.starts_with('-');
}

ShellResult SSHShell::execute(const std::string& command, const std::optional<std::string>& cwd,
                              std::chrono::milliseconds timeout) const noexcept {
    if (!hasValidDestination()) return ShellResult{"", -1, cwd.value_or("/"), false, "invalid ssh destination", false};
    try {
        // Building the words can throw, and an exception leaving this noexcept method would end
        // the process.
        return runTransport(sshPath_, arguments(ShellScript::wrap(command, cwd)), cwd, timeout);
    } catch (...) {
        return ShellResult{"", -1, cwd.value_or("/"), false, "", false};
    }
}

} // namespace KeloAPIKit
