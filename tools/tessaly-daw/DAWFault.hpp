#pragma once

#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/client/PTSLVersion.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TessalyDAW {

/// One fault switch (`--fault SPEC`). SPEC is `KIND[@COMMAND][:ARGUMENT...]`; `@COMMAND`
/// narrows a switch to one command (any spelling the command table accepts, as "ExportMix",
/// "CId_ExportMix" or 28); without it the switch hits every command. `fail@COMMAND#N` fails only
/// the N-th call of that command, counted from 1 over all connections, so one version of a print
/// list can fail while the others print; `stop@COMMAND#N` counts the same way. help() lists the kinds.
/// Plain value.
struct DAWFault {
    enum class Kind {
        failCommand,   ///< fail@COMMAND:TYPE[:MESSAGE]: the command fails with that error
        stuckTask,     ///< stuck-task: export tasks stay in progress for ever
        userInputTask, ///< user-input: export tasks wait for user input for ever
        oldVersion,    ///< old-version[:X.Y.Z]: answer an old version (2025.6.0)
        http503,       ///< http503: HTTP status 503, no body
        trailersOnly,  ///< trailers-only:CODE[:MESSAGE]: one header block with a gRPC error
        twoMessages,   ///< two-messages: a second, failed reply after the real one
        compressed,    ///< compressed: the reply's frame has the compressed flag set
        truncated,     ///< truncated: the reply's frame ends before its stated length
        silent,        ///< silent: the call is never answered
        closeAfter,    ///< close-after:N: every call after the N-th drops its connection
        stopProcess,   ///< stop@COMMAND[#N]: the stand-in stops itself (SIGSTOP) as the call arrives
    };

    Kind kind = Kind::failCommand;
    std::optional<PTSLKit::PTSLCommand> command; ///< the command the switch applies to; absent for all
    std::optional<std::int64_t> occurrence;      ///< fail, stop: only the N-th call of the command; absent for all
    std::string errorType;
    std::string message;
    std::int64_t number = 0;        ///< gRPC code of trailers-only, N of close-after
    PTSLKit::PTSLVersion version{}; ///< old-version

    bool operator==(const DAWFault&) const = default;

    /// Reads one SPEC; throws DAWError(usage) naming what is wrong with it.
    static DAWFault parse(std::string_view spec);
    /// "X.Y.Z" in decimal, each part up to nine digits; nullopt for anything else.
    static std::optional<PTSLKit::PTSLVersion> versionFrom(std::string_view text);
    /// The text that --help prints about fault switches.
    static std::string help();

    bool appliesTo(PTSLKit::PTSLCommand command) const;
    /// Whether the call that is the `callNumber`-th of its command (from 1) is hit.
    bool appliesTo(PTSLKit::PTSLCommand command, std::int64_t callNumber) const;
    /// A switch that changes how the reply travels rather than what it says.
    bool isWireFault() const;
};

using DAWFaults = std::vector<DAWFault>;

} // namespace TessalyDAW
