#pragma once

#include "PTSLKit/client/PTSLVersion.hpp"
#include "PTSLKit/envelope/PTSLCommandError.hpp"
#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/vocabulary/common/PTSLTaskStatus.hpp"
#include "support/errors/Error.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace PTSLKit {

enum class PTSLErrorKind {
    transport,        ///< the transport failed; `underlying()` is its error
    command,          ///< the server reported the command failed; `errors()` lists why
    badResponse,      ///< an unfinished status without a task id, or a task that never finished
    decode,           ///< a reply body could not be read into the expected record
    versionTooOld,    ///< the server's scripting version is below the client's minimum
    notConnected,     ///< kept for callers; the client itself never raises it
    stoppedAnswering, ///< a task made no progress, or a request had no answer, for too long
};

/// The scripting client's error. `description()` (and `what()`) is the text the user reads;
/// the payload accessors let callers branch without parsing it. The command is always the one
/// the caller asked for, never the task-status poll.
class PTSLError : public Support::Error<PTSLErrorKind> {
public:
    /// Its text is the underlying error's own description.
    static PTSLError transport(std::exception_ptr underlying);
    static PTSLError command(PTSLCommand command, std::vector<PTSLCommandError> errors);
    /// `text` is the reply body or "task <id> never finished"; at most 200 graphemes are shown.
    static PTSLError badResponse(PTSLCommand command, PTSLTaskStatus status, std::string text);
    /// `text` is the reply body as received; at most 200 graphemes are shown.
    static PTSLError decode(PTSLCommand command, std::exception_ptr underlying, std::string text);
    static PTSLError versionTooOld(PTSLVersion server, PTSLVersion minimum);
    static PTSLError notConnected();
    /// "ExportMix: Pro Tools stopped answering: " and `what` went on for how long.
    static PTSLError stoppedAnswering(PTSLCommand command, const std::string& what);

    /// The command asked for (command, badResponse, decode, stoppedAnswering).
    std::optional<PTSLCommand> failedCommand() const noexcept { return command_; }
    /// The server's errors (command), warnings included.
    const std::vector<PTSLCommandError>& errors() const noexcept { return errors_; }
    /// The unfinished status (badResponse).
    std::optional<PTSLTaskStatus> status() const noexcept { return status_; }
    /// The reply body or the "never finished" text (badResponse, decode), uncut.
    const std::string& text() const noexcept { return text_; }
    /// The transport's or the decoder's error (transport, decode).
    std::exception_ptr underlying() const noexcept { return underlying_; }
    /// The server's version and the minimum (versionTooOld).
    std::optional<PTSLVersion> serverVersion() const noexcept { return server_; }
    std::optional<PTSLVersion> minimumVersion() const noexcept { return minimum_; }

private:
    PTSLError(Kind kind, std::string description) : Error(kind, std::move(description)) {}

    std::optional<PTSLCommand> command_{};
    std::vector<PTSLCommandError> errors_{};
    std::optional<PTSLTaskStatus> status_{};
    std::string text_{};
    std::exception_ptr underlying_{};
    std::optional<PTSLVersion> server_{};
    std::optional<PTSLVersion> minimum_{};
};

} // namespace PTSLKit
