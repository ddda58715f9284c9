/*
 * Runs commands on a device through an external command-line tool. The constructor settles the
 * executable once; each run then checks that it is there, wraps the command, packs the script into
 * one word, builds the argument list and hands it to runTransport. The script travels as base64,
 * so its own quotes, spaces and newlines need no escaping on the way.
 */
#include "platform/devices/OrbelleCLIShell.hpp"

#include "support/files/HomePath.hpp"

#include <cstdint>
#include <filesystem>
#include <unistd.h>

extern char** environ;

namespace KeloAPIKit {

namespace {

bool isExecutableFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = 0;
        // Missing bytes count as zero, and the cast keeps bytes above 127 from sign-extending. For
        // "Hi", count is 2 and group becomes 0x486900, which gives S, G, k and then '=' because i
        // = 3 exceeds count.
        for (std::size_t i = 0; i < 3; ++i)
            group = group << 8 | (i < count ? static_cast<unsigned char>(bytes[at + i]) : 0u);
        for (std::size_t i = 0; i < 4; ++i)
            text += i <= count ? alphabet[(group >> (18 - 6 * i)) & 63] : '=';
    }
    return text;
}

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view variable(*entry);
        // Only the first equals sign splits, so A=b=c maps A to b=c.
        const auto equals = variable.find('=');
        if (equals != std::string_view::npos)
            variables.emplace(variable.substr(0, equals), variable.substr(equals + 1));
    }
    return variables;
}

} // namespace

// The host falls back on device_, since the parameter is already moved from; device_ must
// therefore be declared before host_.
OrbelleCLIShell::OrbelleCLIShell(std::string device, std::optional<std::string> address,
                                 std::optional<std::string> host, std::optional<std::string> executable)
    : device_(std::move(device)), address_(std::move(address)),
      executable_(executable ? std::move(*executable) : locateCLI(processEnvironment()).value_or("orbelle")),
      host_(host.value_or(device_)) {}

std::optional<std::string> OrbelleCLIShell::locateCLI(const std::map<std::string, std::string>& environment) {
    // A named file that is not executable is passed over silently and the search goes on.
    if (const auto named = environment.find("ORBELLE_CLI"); named != environment.end() && isExecutableFile(named->second))
        return named->second;
    const std::string home = Support::HomePath::home();
    for (const std::string& candidate : {home + "/bin/orbelle", home + "/.cargo/bin/orbelle",
                                         std::string("/opt/homebrew/bin/orbelle"), std::string("/usr/local/bin/orbelle"),
                                         std::string("/usr/bin/orbelle")})
        if (isExecutableFile(candidate)) return candidate;
    return std::nullopt;
}

bool OrbelleCLIShell::isAvailable() const {
    return isExecutableFile(executable_);
}

std::string OrbelleCLIShell::oneWordCommand(const std::string& script) {
    // When the line is split at spaces, sh gets everything after -c as one argument, because
    // ${IFS} stands in for the blanks until sh expands it. The inner quotes keep the decoded
    // script's newlines for eval.
    return R"(sh -c eval${IFS}"$(echo${IFS})" + base64(script) + R"x(|base64${IFS}-d)")x";
}

std::vector<std::string> OrbelleCLIShell::arguments(const std::string& script) const {
    std::vector<std::string> words{"shell", device_};
    if (address_ && !address_->empty()) {
        words.emplace_back("--addr");
        words.push_back(*address_);
    }
    words.emplace_back("--command");
    words.push_back(oneWordCommand(script));
    return words;
}

ShellResult OrbelleCLIShell::execute(const std::string& command, const std::optional<std::string>& cwd,
                                     std::chrono::milliseconds timeout) const noexcept {
    try {
        if (!isAvailable())
            return ShellResult{"", -1, cwd.value_or("/"), false,
                               "the orbelle CLI is not installed (" + executable_ + ")", false};
        // The directory is passed twice: to the wrapped script, and as the fallback when the
        // output is parsed.
        return runTransport(executable_, arguments(ShellScript::wrap(command, cwd)), cwd, timeout);
    } catch (...) {
        return ShellResult{"", -1, cwd.value_or("/"), false, "", false};
    }
}

} // namespace KeloAPIKit
