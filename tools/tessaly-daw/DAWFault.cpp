/*
 * Turns the text of a fault switch into a DAWFault and answers which calls that fault hits. parse
 * cuts the text at the first colon, reads command and call number from the left part, looks up the
 * kind, and then lets the kind decide how the right part is read. Whatever does not fit is thrown
 * as a usage error that quotes the text. Once parsed, appliesTo and isWireFault only read the
 * fields.
 */
#include "tools/tessaly-daw/DAWFault.hpp"

#include "tools/tessaly-daw/DAWError.hpp"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <regex>

namespace TessalyDAW {

namespace {

struct KindName {
    DAWFault::Kind kind;
    std::string_view name;
};

// parse finds a kind only through this table, so a new kind needs a row here as well as a line in
// help().
constexpr KindName kindNames[] = {
    {DAWFault::Kind::failCommand, "fail"},         {DAWFault::Kind::stuckTask, "stuck-task"},
    {DAWFault::Kind::userInputTask, "user-input"}, {DAWFault::Kind::oldVersion, "old-version"},
    {DAWFault::Kind::http503, "http503"},          {DAWFault::Kind::trailersOnly, "trailers-only"},
    {DAWFault::Kind::twoMessages, "two-messages"}, {DAWFault::Kind::compressed, "compressed"},
    {DAWFault::Kind::truncated, "truncated"},      {DAWFault::Kind::silent, "silent"},
    {DAWFault::Kind::closeAfter, "close-after"},   {DAWFault::Kind::stopProcess, "stop"},
};

// Splits off the next ':'-separated argument; the last one keeps any further colons.
std::string_view nextArgument(std::string_view& rest, bool last) {
    // For "PT_UnknownError:disk: full" a first call returns "PT_UnknownError", and a last call
    // then returns "disk: full" with its colon.
    if (last) {
        const std::string_view all = rest;
        rest = {};
        return all;
    }
    const auto colon = rest.find(':');
    const std::string_view argument = rest.substr(0, colon);
    // Without a colon the whole text was the argument, and rest becomes empty, so a further call
    // yields an empty argument.
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    return argument;
}

// The whole text must be used up: "12x" fails because reading ends at the x. A minus sign is
// accepted, so callers that need a lower bound check it themselves; a value beyond 64 bits is
// refused. `spec` serves only the error text.
std::int64_t wholeNumber(std::string_view text, std::string_view spec) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw DAWError(DAWError::Kind::usage,
                       fmt::format("fault '{}': '{}' is not a whole number", spec, text));
    return value;
}

} // namespace

// "fail@ExportMix#2:PT_UnknownError:disk: full" gives command ExportMix, occurrence 2, error type
// "PT_UnknownError" and message "disk: full". The texts are copied into the fault, so `spec` may
// go away afterwards.
DAWFault DAWFault::parse(std::string_view spec) {
    const auto colon = spec.find(':');
    std::string_view head = spec.substr(0, colon);
    std::string_view rest = colon == std::string_view::npos ? std::string_view{} : spec.substr(colon + 1);
    // Kept apart from rest because "silent:" has an empty rest and must still be refused as having
    // an argument.
    const bool hasArguments = colon != std::string_view::npos;

    DAWFault fault;
    // Only the part before the first colon is searched, so an '@' inside a message is left alone.
    if (const auto at = head.find('@'); at != std::string_view::npos) {
        std::string_view name = head.substr(at + 1);
        head = head.substr(0, at);
        // The call number is cut off before the name is looked at, so "fail@#2" is caught below as
        // having no command. An occurrence is therefore set only together with a command.
        if (const auto hash = name.find('#'); hash != std::string_view::npos) {
            fault.occurrence = wholeNumber(name.substr(hash + 1), spec);
            if (*fault.occurrence < 1)
                throw DAWError(DAWError::Kind::usage,
                               fmt::format("fault '{}': calls are counted from 1", spec));
            name = name.substr(0, hash);
        }
        if (name.empty())
            throw DAWError(DAWError::Kind::usage, fmt::format("fault '{}': no command after '@'", spec));
        // A name made only of digits is looked up as a number, anything else as a string. A number
        // too large for stoll throws too, and the catch reports it like an unknown name.
        try {
            fault.command = PTSLKit::enumFromJSON<PTSLKit::PTSLCommand>(
                std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })
                    ? nlohmann::json(std::stoll(std::string(name)))
                    : nlohmann::json(std::string(name)));
        } catch (const std::exception&) {
            throw DAWError(DAWError::Kind::usage, fmt::format("fault '{}': no command '{}'", spec, name));
        }
    }
    const KindName* found = nullptr;
    for (const KindName& entry : kindNames)
        if (entry.name == head) found = &entry;
    if (!found)
        throw DAWError(DAWError::Kind::usage,
                       fmt::format("unknown fault '{}' (tessaly-daw --help lists them)", spec));
    fault.kind = found->kind;

    // The number would otherwise be accepted and silently narrow a kind that is not meant to count
    // calls.
    if (fault.occurrence && fault.kind != Kind::failCommand && fault.kind != Kind::stopProcess)
        throw DAWError(DAWError::Kind::usage,
                       fmt::format("fault '{}': only fail and stop count calls with '#N'", spec));

    const auto refuseArguments = [&] {
        if (hasArguments)
            throw DAWError(DAWError::Kind::usage, fmt::format("fault '{}' takes no argument", spec));
    };
    switch (fault.kind) {
    case Kind::failCommand:
        if (!fault.command)
            throw DAWError(DAWError::Kind::usage,
                           fmt::format("fault '{}': name the command, as fail@ExportMix:TYPE:MESSAGE", spec));
        // The type ends at the next colon, while the message below takes all that is left and may
        // be empty.
        fault.errorType = std::string(nextArgument(rest, false));
        if (fault.errorType.empty())
            throw DAWError(DAWError::Kind::usage, fmt::format("fault '{}': no error type", spec));
        fault.message = std::string(nextArgument(rest, true));
        break;
    case Kind::trailersOnly:
        // A missing code arrives as an empty text, which wholeNumber refuses.
        fault.number = wholeNumber(nextArgument(rest, false), spec);
        fault.message = std::string(nextArgument(rest, true));
        break;
    case Kind::closeAfter:
        // Taken as the last argument so that "close-after:3:4" is refused as a whole instead of
        // losing the 4. Zero is allowed.
        fault.number = wholeNumber(nextArgument(rest, true), spec);
        if (fault.number < 0)
            throw DAWError(DAWError::Kind::usage, fmt::format("fault '{}': the count is negative", spec));
        break;
    case Kind::oldVersion: {
        // The default stands in only when there is no colon; "old-version:" is an empty version
        // and is refused. help() repeats the default, so change both together.
        const std::string_view text = hasArguments ? nextArgument(rest, true) : "2025.6.0";
        const auto version = versionFrom(text);
        if (!version)
            throw DAWError(DAWError::Kind::usage,
                           fmt::format("fault '{}': '{}' is not a version X.Y.Z", spec, text));
        fault.version = *version;
        break;
    }
    default:
        // The kinds that land here, stop among them, take no argument.
        refuseArguments();
    }
    return fault;
}

// The pattern must match the whole text. Its limit of nine digits per part keeps stoll from ever
// running out of range.
std::optional<PTSLKit::PTSLVersion> DAWFault::versionFrom(std::string_view text) {
    static const std::regex pattern("([0-9]{1,9})\\.([0-9]{1,9})\\.([0-9]{1,9})");
    std::match_results<std::string_view::const_iterator> parts;
    if (!std::regex_match(text.begin(), text.end(), parts, pattern)) return std::nullopt;
    return PTSLKit::PTSLVersion{std::stoll(parts[1].str()), std::stoll(parts[2].str()),
                                std::stoll(parts[3].str())};
}

std::string DAWFault::help() {
    return "Fault switches (--fault SPEC, repeatable). SPEC is KIND[@COMMAND][:ARGUMENTS]; @COMMAND\n"
           "(a command name such as ExportMix, or its number) limits the switch to that command.\n"
           "  fail@COMMAND:TYPE[:MESSAGE]  the command fails with the error TYPE (a name such as\n"
           "                               PT_UnknownError, or a number) and MESSAGE\n"
           "  fail@COMMAND#N:TYPE[:MESSAGE] only the N-th call of COMMAND fails (counted from 1)\n"
           "  stuck-task                   export tasks stay InProgress and never finish\n"
           "  user-input                   export tasks stay WaitingForUserInput\n"
           "  old-version[:X.Y.Z]          GetPTSLVersion answers X.Y.Z (default 2025.6.0)\n"
           "  http503                      answer with HTTP status 503 and no body\n"
           "  trailers-only:CODE[:MESSAGE] answer with one header block holding grpc-status CODE\n"
           "                               and the percent-encoded grpc-message MESSAGE\n"
           "  two-messages                 the reply is followed by a second, failed reply\n"
           "  compressed                   the reply's gRPC frame has the compressed flag set\n"
           "  truncated                    the reply's gRPC frame is cut short\n"
           "  silent                       the call is never answered (the stream stays open)\n"
           "  close-after:N                answer N calls, then drop the connection of every\n"
           "                               further call without an answer\n"
           "  stop@COMMAND[#N]             the stand-in stops itself (SIGSTOP) as the call (the\n"
           "                               N-th) arrives, before it runs it; SIGCONT goes on\n"
           "http503, trailers-only, silent and close-after refuse the call before it runs;\n"
           "two-messages, compressed and truncated run it and spoil only the reply.\n";
}

bool DAWFault::appliesTo(PTSLKit::PTSLCommand candidate) const {
    return !command || *command == candidate;
}

// The caller does the counting. With "fail@ExportMix#2", call 1 of ExportMix is not hit, call 2
// is, and call 3 is not; without a number each call of the command is hit.
bool DAWFault::appliesTo(PTSLKit::PTSLCommand candidate, std::int64_t callNumber) const {
    return appliesTo(candidate) && (!occurrence || *occurrence == callNumber);
}

// A kind not listed here counts as a fault in what the reply says, so a new wire fault must be
// added.
bool DAWFault::isWireFault() const {
    switch (kind) {
    case Kind::http503:
    case Kind::trailersOnly:
    case Kind::twoMessages:
    case Kind::compressed:
    case Kind::truncated:
    case Kind::silent:
    case Kind::closeAfter:
        return true;
    default:
        return false;
    }
}

} // namespace TessalyDAW
