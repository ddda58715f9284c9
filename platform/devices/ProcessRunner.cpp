/*
 * Starts a child process, waits for it under a deadline and turns its exit and captured bytes into
 * one outcome. A reading thread fills two bounded buffers while the calling thread waits, signals
 * if necessary and then stops the reading before it takes the text. Failures to start and other
 * exceptions become outcomes too, with their message in the error text.
 */
#include "platform/devices/ProcessRunner.hpp"

#include "platform/devices/OutputBuffer.hpp"
#include "support/process/ChildProcess.hpp"
#include "support/text/Text.hpp"

#include <csignal>
#include <exception>
#include <memory>
#include <string_view>

namespace KeloAPIKit {

namespace {

using Support::ChildProcess;

/// The reason a start failed, without the program's name: the failure's text ends with the
/// system's own words after the last ": " ("No such file or directory").
std::string reasonOf(const std::exception& failure) {
    const std::string_view text = failure.what();
    const auto colon = text.rfind(": ");
    return std::string(colon == std::string_view::npos ? text : text.substr(colon + 2));
}

ProcessRunner::Outcome couldNotStart(const std::string& executable, const std::string& reason) {
    return ProcessRunner::Outcome{"", "could not start " + executable + ": " + reason, -1, false, false};
}

} // namespace

std::string ProcessRunner::truncationNotice() {
    return "\u2026 output truncated to the last " + std::to_string(textWindow) + " bytes \u2026\n";
}

ProcessRunner::Outcome ProcessRunner::run(const std::string& executable, const std::vector<std::string>& arguments,
                                          const std::optional<std::string>& cwd, std::chrono::milliseconds timeout,
                                          bool mergeStderr,
                                          const std::optional<std::map<std::string, std::string>>& environment) noexcept {
    try {
        auto output = std::make_shared<OutputBuffer>(outputCeiling);
        auto errors = std::make_shared<OutputBuffer>(errorsCeiling);

        ChildProcess::Options options;
        // An absent map leaves the options' environment settings as they are, whereas a present
        // but empty one replaces the environment with nothing.
        if (environment) {
            options.environment = *environment;
            options.replaceEnvironment = true;
        }
        if (cwd) options.workingFolder = *cwd;
        options.mergeErrors = mergeStderr;
        options.readUntilClosed = true;
        options.grace = termGrace;
        // The buffers live as long as the reading thread needs them, even past this run.
        options.onOutput = [output, errors](ChildProcess::Stream stream, std::string_view bytes) {
            (stream == ChildProcess::Stream::output ? *output : *errors).append(bytes);
        };
        std::vector<std::string> argv{executable};
        argv.insert(argv.end(), arguments.begin(), arguments.end());

        std::unique_ptr<ChildProcess> child;
        try {
            child = std::make_unique<ChildProcess>(std::move(argv), std::move(options));
        } catch (const std::exception& failure) {
            // Handled apart from the outer catch so that the message names the executable once,
            // followed by the system's reason alone.
            return couldNotStart(executable, reasonOf(failure));
        }

        bool timedOut = false;
        // A zero or negative timeout is raised to 100 ms. An empty result means the program was
        // still running at the deadline, which starts the escalation from SIGTERM to SIGKILL.
        std::optional<ChildProcess::Exit> exit = child->ended(std::max(timeout, smallestTimeout));
        if (!exit) {
            timedOut = true;
            child->signal(SIGTERM);
            exit = child->ended(termGrace);
            if (!exit) {
                child->signal(SIGKILL);
                exit = child->ended(killWait);
            }
        }
        // Descendants that inherited the pipes may keep them open past the exit; give them a
        // moment, then have the reader close its own ends.
        child->wait(readerGrace);
        // Reading stops before the buffers are copied, so a descendant that goes on printing
        // cannot hold this run open.
        child->stopReading();

        Outcome outcome;
        const std::string kept = output->contents();
        // The ceiling lies above the text window, so more kept bytes than the window is proof of a
        // cut: 70,000 printed bytes are all kept, but only the last 65,536 become text. The cut
        // may fall inside a multi-byte character, which is why the repair comes after it.
        outcome.truncated = kept.size() > textWindow;
        if (outcome.truncated) {
            outcome.output = truncationNotice() + Support::Text::repairedUTF8(std::string_view(kept).substr(kept.size() - textWindow));
        } else {
            outcome.output = Support::Text::repairedUTF8(kept);
        }
        outcome.errors = Support::Text::repairedUTF8(errors->contents());
        outcome.timedOut = timedOut;
        // A timeout wins over whatever the program reported, so one that exits with 0 on SIGTERM
        // still yields -1. Otherwise a signal's number goes before the exit status: a crash by
        // SIGSEGV gives 11 on Linux.
        outcome.status = timedOut || !exit ? -1 : exit->signal != 0 ? exit->signal : exit->status;
        return outcome;
    } catch (const std::exception& failure) {
        return couldNotStart(executable, failure.what());
    } catch (...) {
        return couldNotStart(executable, "unknown failure");
    }
}

} // namespace KeloAPIKit
