/*
 * Builds the scripting client's errors. Each factory first composes the complete user-facing
 * sentence, hands it with the kind to the private constructor, and then fills just the payload
 * fields that belong to that kind, so the others stay empty. Long reply bodies are cut in the
 * sentence but kept whole in the payload. Arguments are moved into the payload last, because the
 * sentence is built from them.
 */
#include "PTSLKit/client/PTSLError.hpp"

#include "PTSLKit/coding/PTSLEnum.hpp"
#include "support/text/Text.hpp"

#include <utility>

namespace PTSLKit {
namespace {

// Bodies can be long (a whole track list); a reader needs only the start of one.
constexpr std::size_t shownGraphemes = 200;

std::string describe(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined behaviour, so null has to be answered before the try
    // block.
    if (!error) return "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

PTSLError PTSLError::transport(std::exception_ptr underlying) {
    // `describe` must read the pointer before the next line moves it away.
    PTSLError error(Kind::transport, describe(underlying));
    error.underlying_ = std::move(underlying);
    return error;
}

PTSLError PTSLError::command(PTSLCommand command, std::vector<PTSLCommandError> errors) {
    std::string text = jsonName(command) + " failed: ";
    for (std::size_t index = 0; index < errors.size(); ++index) {
        // The separator goes between entries: errors A and B give "... failed: A; B".
        if (index > 0) text += "; ";
        text += errors[index].description();
    }
    PTSLError error(Kind::command, std::move(text));
    error.command_ = command;
    error.errors_ = std::move(errors);
    return error;
}

PTSLError PTSLError::badResponse(PTSLCommand command, PTSLTaskStatus status, std::string text) {
    std::string description = jsonName(command) + " answered " + jsonName(status);
    // Only the shown copy is shortened; `text` itself is moved into the payload uncut below.
    if (!text.empty()) description += ": " + Support::Text::graphemePrefix(text, shownGraphemes);
    PTSLError error(Kind::badResponse, std::move(description));
    error.command_ = command;
    error.status_ = status;
    error.text_ = std::move(text);
    return error;
}

PTSLError PTSLError::decode(PTSLCommand command, std::exception_ptr underlying, std::string text) {
    PTSLError error(Kind::decode, jsonName(command) + ": cannot read the answer (" + describe(underlying) +
                                      ") \u2014 " + Support::Text::graphemePrefix(text, shownGraphemes));
    error.command_ = command;
    error.underlying_ = std::move(underlying);
    error.text_ = std::move(text);
    return error;
}

PTSLError PTSLError::versionTooOld(PTSLVersion server, PTSLVersion minimum) {
    // The release in brackets is fixed text, not derived from `minimum`, so it must change
    // together with PTSLVersion::minimumForTessaly().
    PTSLError error(Kind::versionTooOld, "Pro Tools speaks " + server.description() +
                                             "; Tessaly needs PTSL " + minimum.description() +
                                             " (Pro Tools 2025.10) or newer");
    error.server_ = server;
    error.minimum_ = minimum;
    return error;
}

PTSLError PTSLError::notConnected() {
    return PTSLError(Kind::notConnected, "not connected to Pro Tools");
}

PTSLError PTSLError::stoppedAnswering(PTSLCommand command, const std::string& what) {
    // `what` ends up in the sentence alone; `text()` stays empty for this kind.
    PTSLError error(Kind::stoppedAnswering, jsonName(command) + ": Pro Tools stopped answering: " + what);
    error.command_ = command;
    return error;
}

} // namespace PTSLKit
