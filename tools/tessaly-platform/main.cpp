// tessaly-platform: the platform's routes on loopback, answered by the in-memory back end, so
// the live back end and the tools that use it run end to end against real state.

#include "support/process/ProgramVersion.hpp"
#include "support/process/TerminationSignals.hpp"
#include "support/text/Text.hpp"
#include "tools/tessaly-platform/PlatformServer.hpp"

#include <csignal>
#include <cstdio>
#include <exception>
#include <fmt/format.h>
#include <regex>
#include <string>

using namespace TessalyPlatform;

namespace {

constexpr const char* usage =
    "usage: tessaly-platform [--port N] [--tls-cert FILE --tls-key FILE] | --help | --version\n"
    "  --port N         port on 127.0.0.1 (default 0: a free one)\n"
    "  --tls-cert FILE  serve HTTPS with this PEM certificate chain (needs --tls-key)\n"
    "  --tls-key FILE   the PEM private key of the certificate\n"
    "The first line on standard output is \"listening on 127.0.0.1:PORT\". SIGTERM or SIGINT ends it.\n"
    "Sign in with maren@halvorne.example and the password kelo.\n";

// A type of its own lets main answer a bad command line with the usage text and status 2, and
// other failures with status 1.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Arguments {
    ServerOptions options;
    bool help = false;
    bool version = false;
};

// Reads the whole line before anything is acted on, so a bad option after --help is still an
// error. Values are separate arguments, and the last of a repeated option wins.
Arguments parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            arguments.help = true;
            continue;
        }
        if (option == "--version") {
            arguments.version = true;
            continue;
        }
        if (i + 1 >= argc) throw UsageError(fmt::format("{} needs a value", option));
        // The increment steps over the value, so the loop does not read it as the next option.
        const std::string value = argv[++i];
        if (option == "--port") {
            // The pattern runs first and protects stoi: letters never reach it, and five digits,
            // at most 99999, cannot overflow. 70000 passes the pattern and fails the range check.
            if (!std::regex_match(value, std::regex("[0-9]{1,5}")) || std::stoi(value) > 65535)
                throw UsageError(fmt::format("'{}' is not a port", value));
            arguments.options.port = std::stoi(value);
        } else if (option == "--tls-cert") {
            arguments.options.tlsCertificate = value;
        } else if (option == "--tls-key") {
            arguments.options.tlsKey = value;
        } else {
            throw UsageError(fmt::format("unknown option '{}'", option));
        }
    }
    // The two differ only when exactly one was given; both or neither is fine.
    if (arguments.options.tlsCertificate.has_value() != arguments.options.tlsKey.has_value())
        throw UsageError("--tls-cert and --tls-key go together");
    return arguments;
}

} // namespace

int main(int argc, char** argv) {
    // Created before the server's threads and destroyed after the server, since it is declared
    // first in main.
    const Support::TerminationSignals signals;
    // A reader that hangs up mid-answer is seen by the failed write, not by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    Arguments arguments;
    try {
        arguments = parse(argc, argv);
    } catch (const UsageError& error) {
        fmt::print(stderr, "tessaly-platform: {}\n{}", Support::Text::shown(error.what()), usage);
        return 2;
    }
    // Tested before the version, so --help wins when both are given.
    if (arguments.help) {
        fmt::print("{}", usage);
        return 0;
    }
    if (arguments.version) {
        fmt::print("{}\n", Support::ProgramVersion::line("tessaly-platform"));
        return 0;
    }
    try {
        // Binding happens in the constructor, so a port that cannot be had ends in the catch
        // below, before any line is printed.
        PlatformServer server(std::move(arguments.options));
        server.start();
        // Printed only after start() has returned, so whoever reads the line can connect at once.
        // With port 0 this is where the chosen port becomes known.
        fmt::print("listening on 127.0.0.1:{}\n", server.port());
        // Output to a pipe is buffered in blocks, so without the flush a waiting parent process
        // would not see the line while the server runs.
        std::fflush(stdout);
        signals.wait();
        // Ends open streams and waits for the server while still inside the try, so a failure
        // while stopping is reported.
        server.stop();
    } catch (const std::exception& error) {
        fmt::print(stderr, "tessaly-platform: {}\n", Support::Text::shown(error.what()));
        return 1;
    }
    return 0;
}
