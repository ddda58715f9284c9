// tessaly-kelo COMMAND [OPTIONS] [OPERANDS]  (tessaly-kelo --help lists them)
//
// The platform kit driven from outside the application, on the live back end: the platform
// named by KELO_API_BASE_URL, the sign-in kept in the kit's file credential store.

#include "platform/foundation/FileCredentialStore.hpp"
#include "platform/foundation/KeloEnvironment.hpp"
#include "platform/foundation/LiveBackend.hpp"
#include "support/concurrency/NotificationCenter.hpp"
#include "support/process/ProgramVersion.hpp"
#include "support/text/Text.hpp"
#include "tools/tessaly-kelo/KeloCommand.hpp"
#include "tools/tessaly-kelo/KeloTool.hpp"

#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace KeloAPIKit;

// The application's limits for ordinary calls, in seconds: idle and whole.
constexpr double requestTimeout = 60;
constexpr double resourceTimeout = 600;

KeloEnvironment environment() {
    KeloEnvironment::Sources sources;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (const auto equals = text.find('='); equals != std::string::npos)
            sources.environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    // A program of its own has no settings and no bundle to look in.
    return KeloEnvironment::resolve(sources);
}

} // namespace

int main(int argc, char** argv) {
    // Asked before the command is parsed: a version needs no command.
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::cout << Support::ProgramVersion::line("tessaly-kelo") << '\n';
        return 0;
    }
    try {
        const auto command = TessalyKelo::KeloCommand::parse(std::vector<std::string>(argv + 1, argv + argc));
        if (command.verb == "help") {
            std::cout << TessalyKelo::KeloCommand::help();
            return 0;
        }
        const LiveBackend backend(environment(), std::make_shared<FileCredentialStore>(), requestTimeout,
                                  resourceTimeout, std::make_shared<Support::NotificationCenter>());
        return TessalyKelo::KeloTool(backend, std::cin, std::cout, std::cerr).run(command);
    } catch (const std::exception& failure) {
        // Every error of ours words its what() as the text the user reads.
        std::cerr << Support::Text::shown(failure.what()) << '\n';
        return 1;
    }
}
