/*
 * Launches the DAW program as a child process and learns its port from the first line it prints.
 * The constructor either ends with a port above 0, or stops the child and throws a RoadError
 * carrying the cause and the child's standard error. The destructor stops the child too, then
 * copies its standard error to ours.
 */
#include "tools/tessaly-road/StandInDAW.hpp"

#include "support/errors/SupportError.hpp"
#include "tools/tessaly-road/RoadError.hpp"

#include <cstdio>
#include <unistd.h>

namespace TessalyRoad {

namespace {

constexpr std::string_view listeningPrefix = "listening on 127.0.0.1:";
constexpr auto grace = std::chrono::seconds(5);

/// The port of a "listening on 127.0.0.1:PORT" line; 0 when the line says something else.
int portOf(const std::string& line) {
    if (!line.starts_with(listeningPrefix)) return 0;
    try {
        return std::stoi(line.substr(listeningPrefix.size()));
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

std::filesystem::path StandInDAW::besideThisProgram() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the link cannot be read, this is the bare relative name "tessaly-daw".
    return (error ? std::filesystem::path() : self.parent_path()) / "tessaly-daw";
}

StandInDAW::StandInDAW(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds timeout) {
    // "--parent": a road that is killed takes its DAW with it, instead of leaving it listening.
    std::vector<std::string> words{program.string(), "--port", "0", "--parent", std::to_string(::getpid())};
    words.insert(words.end(), arguments.begin(), arguments.end());
    Support::ChildProcess::Options options;
    options.grace = grace;
    try {
        process_ = std::make_unique<Support::ChildProcess>(words, options);
    } catch (const Support::SupportError& error) {
        throw RoadError(error.description());
    }

    const std::optional<std::string> line = process_->firstLine(timeout);
    if (line) port_ = portOf(*line);
    if (port_ > 0) return;
    std::string problem;
    if (line) {
        problem = "its first line was \"" + *line + "\"";
    } else if (const auto exit = process_->wait(grace)) {
        problem = "it ended before it listened (" + exit->description() + ")";
    } else {
        problem = "it did not say where it listens within " + std::to_string(timeout.count() / 1000) + " s";
    }
    // The destructor does not run for an object whose constructor throws, so the child is stopped
    // here, before its standard error is read for the message.
    process_->terminate(grace);
    std::string errors = process_->errors();
    while (errors.ends_with('\n'))
        errors.pop_back();
    throw RoadError("tessaly-daw did not start: " + problem + (errors.empty() ? "" : "\n" + errors));
}

StandInDAW::~StandInDAW() {
    try {
        // An exception that left a destructor would end the whole program, so it is caught here.
        process_->terminate(grace);
    } catch (const Support::SupportError&) {
        // Outlived SIGKILL: the child process object still reaps it whenever it ends.
    }
    const std::string errors = process_->errors();
    std::fputs(errors.c_str(), stderr);
}

} // namespace TessalyRoad
