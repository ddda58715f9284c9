#pragma once

#include "core/print/PrintReceipt.hpp"

#include <string>
#include <variant>
#include <vector>

namespace TessalyCore {

/// A progress event of the print runner; memory only. Compares by case and payload.
struct PrintEvent {
    struct Started {
        std::string version;
        bool operator==(const Started&) const = default;
    };
    struct Printed {
        std::string version;
        std::vector<std::string> files; ///< file names, in search order
        bool operator==(const Printed&) const = default;
    };
    struct Measured {
        PrintReceipt receipt;
        bool operator==(const Measured&) const = default;
    };
    struct Failed {
        std::string version;
        std::string reason;
        bool operator==(const Failed&) const = default;
    };
    /// The tracks muted for a version, just before its bounce.
    struct Muted {
        std::vector<std::string> tracks;
        bool operator==(const Muted&) const = default;
    };
    /// Something about a version's print the engineer should look at; it fails nothing.
    struct Warned {
        std::string version;
        std::string warning; ///< the user's text
        bool operator==(const Warned&) const = default;
    };
    /// The tracks a version muted itself (none the session held muted before it), un-muted again.
    struct RestoredMutes {
        std::vector<std::string> tracks;
        bool leftByEarlierRun = false; ///< muted by an earlier run that could not un-mute them
        bool operator==(const RestoredMutes&) const = default;
    };
    /// A file of the run that could not be written; the print itself is not affected.
    struct NotSaved {
        std::string what;   ///< "the receipt of Song - Master.wav", "the run's delivery document"
        std::string folder; ///< where it was to be written
        std::string reason; ///< the writer's error text
        bool operator==(const NotSaved&) const = default;
    };
    struct Finished {
        int passed = 0;
        int failed = 0;
        bool operator==(const Finished&) const = default;
    };

    std::variant<Started, Printed, Measured, Failed, Muted, Warned, RestoredMutes, NotSaved, Finished> value;

    bool operator==(const PrintEvent&) const = default;
};

} // namespace TessalyCore
