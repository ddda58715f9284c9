/*
 * Supplies what the shells share: finding the home directory through an ordinary run, and running
 * a transport program whose output is parsed into a ShellResult.
 */
#include "platform/devices/DeviceShell.hpp"

#include "platform/devices/ProcessRunner.hpp"
#include "support/text/Text.hpp"

namespace KeloAPIKit {

std::optional<std::string> DeviceShell::home() const noexcept {
    const ShellResult result = run(R"(printf '%s' "$HOME")");
    // This view points into result.output, so result must outlive it; the return copies the text.
    const std::string_view path = Support::Text::trimmed(result.output);
    if (result.exitCode != 0 || !path.starts_with('/')) return std::nullopt;
    return std::string(path);
}

ShellResult DeviceShell::runTransport(const std::string& executable, const std::vector<std::string>& arguments,
                                      const std::optional<std::string>& cwd,
                                      std::chrono::milliseconds timeout) noexcept {
    const std::string fallback = cwd.value_or("/");
    try {
        const auto outcome = ProcessRunner::run(executable, arguments, std::nullopt, timeout, false);
        auto [output, finalCwd] = ShellScript::parse(outcome.output, fallback);
        // A timed-out run reports -1 whatever status the process left, so a caller testing only
        // exitCode still sees a failure.
        return ShellResult{std::move(output),   outcome.timedOut ? -1 : outcome.status,
                           std::move(finalCwd), outcome.timedOut,
                           std::string(Support::Text::trimmed(outcome.errors)), outcome.truncated};
    } catch (...) {
        return ShellResult{"", -1, fallback, false, "", false};
    }
}

} // namespace KeloAPIKit
