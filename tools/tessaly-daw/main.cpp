// tessaly-daw: a stand-in for the DAW's scripting server, so the whole pipeline runs on Linux.

#include "tools/tessaly-daw/DAWError.hpp"
#include "tools/tessaly-daw/DAWServer.hpp"
#include "tools/tessaly-daw/DAWService.hpp"
#include "tools/tessaly-daw/DAWSession.hpp"
#include "support/process/ProgramVersion.hpp"
#include "support/process/TerminationSignals.hpp"
#include "support/text/Text.hpp"

#include <csignal>
#include <cstdio>
#include <fmt/format.h>
#include <optional>
#include <regex>
#include <string>
#include <sys/prctl.h>
#include <string_view>
#include <thread>
#include <unistd.h>

using namespace TessalyDAW;

namespace {

// Goes to standard output for --help and to standard error after a usage error. The empty line at
// its end sets it apart from the fault help printed next.
constexpr const char* usage =
    "usage: tessaly-daw [--port N] [--state FILE] [--log FILE] [--version X.Y.Z] [--fault SPEC]...\n"
    "                   [--bus NAME]... [--parent PID]\n"
    "  --port N         port on 127.0.0.1 (default 31417; 0 picks a free one)\n"
    "  --state FILE     JSON state file, rewritten atomically after every change\n"
    "  --log FILE       JSON-lines request log (command, session id, body, reply status)\n"
    "  --version X.Y.Z  the scripting version to report (default 2025.10.0)\n"
    "  --version        alone, without X.Y.Z: print this program's version and end\n"
    "  --fault SPEC     switch a fault on (repeatable)\n"
    "  --bus NAME       a bus of the session (repeatable; the first replaces the template's\n"
    "                   print and folder buses)\n"
    "  --parent PID     the process that started it: it ends (as on SIGTERM) when that one ends\n"
    "The first line on standard output is \"listening on 127.0.0.1:PORT\". SIGTERM or SIGINT ends it.\n\n";

// Holds the defaults for whatever the command line leaves out. Repeating --port, --state, --log or
// --parent keeps the last value, while --fault and --bus collect theirs.
struct Arguments {
    std::uint16_t port = 31417;
    DAWSession::Options session;
    std::optional<pid_t> parent;
    bool help = false;
    bool version = false;
};

// Walks the arguments once from left to right and throws a usage DAWError at the first one it
// cannot accept, so a returned result is complete.
Arguments parse(int argc, char** argv) {
    Arguments arguments;
    bool ownBuses = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            arguments.help = true;
            continue;
        }
        // Followed by nothing or another option, --version asks for this program's version;
        // with a value it stays the scripting version to report.
        if (option == "--version" && (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with("-"))) {
            // The index stays where it is, so in "--version --port 5000" the next round still
            // reads --port as an option.
            arguments.version = true;
            continue;
        }
        // Every option handled below takes a value, so this one check covers them all before argv
        // is read further.
        if (i + 1 >= argc) throw DAWError(DAWError::Kind::usage, fmt::format("{} needs a value", option));
        const std::string value = argv[++i];
        if (option == "--port") {
            // The pattern is tested first, so std::stoi sees at most five digits and cannot
            // overflow. 65536 passes the pattern and is then refused by the range check.
            if (!std::regex_match(value, std::regex("[0-9]{1,5}")) || std::stoi(value) > 65535)
                throw DAWError(DAWError::Kind::usage, fmt::format("'{}' is not a port", value));
            arguments.port = static_cast<std::uint16_t>(std::stoi(value));
        } else if (option == "--parent") {
            // Nine digits at most keep the number within a 32-bit int, and the first digit rules
            // out 0 and negative values.
            if (!std::regex_match(value, std::regex("[1-9][0-9]{0,8}")))
                throw DAWError(DAWError::Kind::usage, fmt::format("'{}' is not a process id", value));
            arguments.parent = static_cast<pid_t>(std::stoi(value));
        } else if (option == "--state") {
            arguments.session.stateFile = value;
        } else if (option == "--log") {
            arguments.session.logFile = value;
        } else if (option == "--version") {
            const auto version = DAWFault::versionFrom(value);
            if (!version)
                throw DAWError(DAWError::Kind::usage, fmt::format("'{}' is not a version X.Y.Z", value));
            arguments.session.version = *version;
        } else if (option == "--fault") {
            arguments.session.faults.push_back(DAWFault::parse(value));
        } else if (option == "--bus") {
            // Only the first --bus clears the template's buses: "--bus A --bus B" leaves A and B,
            // and without the option the template stays.
            if (!ownBuses) arguments.session.buses.clear();
            ownBuses = true;
            arguments.session.buses.push_back(value);
        } else {
            throw DAWError(DAWError::Kind::usage, fmt::format("unknown option '{}'", option));
        }
    }
    return arguments;
}

} // namespace

int main(int argc, char** argv) {
    // Set up before any thread starts and before the parent-death signal is requested; the wait
    // near the end of main relies on it.
    const Support::TerminationSignals signals;

    Arguments arguments;
    try {
        arguments = parse(argc, argv);
    } catch (const DAWError& error) {
        // Exit status 2 is kept for command line errors; failures after parsing return 1.
        std::fprintf(stderr, "tessaly-daw: %s\n%s", Support::Text::shown(error.what()).c_str(), usage);
        return 2;
    }
    // Help comes first, so it is shown even when --parent or --version is also given.
    if (arguments.help) {
        std::fputs(usage, stdout);
        std::fputs(DAWFault::help().c_str(), stdout);
        return 0;
    }
    if (arguments.parent) {
        // Asked before the check, so a parent that ends in between is still noticed: either the
        // signal comes, or the parent is no longer the one that started us.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != *arguments.parent) {
            std::fprintf(stderr, "tessaly-daw: the process %d that started it has ended\n",
                         *arguments.parent);
            return 1;
        }
    }
    // Answered before a session exists or a port is opened, so asking for the version touches
    // neither the state file nor the log.
    if (arguments.version) {
        std::puts(Support::ProgramVersion::line("tessaly-daw").c_str());
        return 0;
    }
    try {
        // The order of these declarations matters. The service uses the session, the server's
        // handler holds a reference to the service, and the thread uses the server. Destruction
        // runs in reverse, so the thread is joined while everything it uses still exists.
        DAWSession session(arguments.session);
        DAWService service(session, arguments.session.faults);
        DAWServer server([&service](std::string_view body) { return service.handle(body); });
        // Listening starts before the port is announced, because with --port 0 the number is known
        // only afterwards.
        server.listen(arguments.port);
        std::jthread serving([&server](std::stop_token stop) { server.run(stop); });
        std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
        // Standard output is fully buffered when it is a pipe, so without the flush a program
        // waiting for this line might not see it until exit.
        std::fflush(stdout);
        signals.wait();
        // The thread is joined when the block ends, so main returns only after server.run() has
        // returned.
        serving.request_stop();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessaly-daw: %s\n", Support::Text::shown(error.what()).c_str());
        return 1;
    }
    return 0;
}
