#pragma once

#include "core/print/PrintReceipt.hpp"
#include "support/coding/Field.hpp"
#include "support/time/TimeText.hpp"

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace TessalyCore {

/// One run over a print list: its receipts in print order, the versions that failed with
/// their reasons, and the Spec Sheet rows used. Identified by `id`; compares by value.
struct PrintRun {
    std::string id;
    std::string session;                         ///< Pro Tools session name
    std::string list;                            ///< print list name
    std::string directory;                       ///< output folder path
    std::string startedAt;                       ///< UTC internet date-time, kept as text
    std::optional<std::string> finishedAt;       ///< absent until the run has finished
    std::string proToolsPTSL;                    ///< "?" when unknown
    std::vector<PrintReceipt> receipts;          ///< in the order the prints were measured
    std::map<std::string, std::string> failures; ///< version name → reason
    std::vector<std::string> specIds;            ///< rows used, each once

    /// A run started at `startedAt` (stored as its UTC time text), not yet finished.
    static PrintRun make(std::string id, std::string session, std::string list, std::string directory,
                         Support::TimePoint startedAt, std::string proToolsPTSL,
                         std::vector<PrintReceipt> receipts, std::map<std::string, std::string> failures,
                         std::vector<std::string> specIds);

    /// Receipts whose verdict passed.
    int passed() const;

    static constexpr auto fields() {
        using Support::Field;
        using R = PrintRun;
        return std::tuple{Field{"id", &R::id},
                          Field{"session", &R::session},
                          Field{"list", &R::list},
                          Field{"directory", &R::directory},
                          Field{"startedAt", &R::startedAt},
                          Field{"finishedAt", &R::finishedAt},
                          Field{"proToolsPTSL", &R::proToolsPTSL},
                          Field{"receipts", &R::receipts},
                          Field{"failures", &R::failures},
                          Field{"specIds", &R::specIds}};
    }

    /// Members named as the fields, each receipt as PrintReceipt::toJSON writes it; "finishedAt"
    /// only when present. Throws RecordError(encoding).
    nlohmann::json toJSON() const;
    /// "finishedAt" optional, every other member required. Throws RecordError(decoding).
    static PrintRun fromJSON(const nlohmann::json& json);
    /// toJSON pretty-printed with sorted keys. Throws RecordError(encoding).
    std::string jsonText() const;

    /// The run as it may leave the machine: `directory` cut to the print folder's own name and
    /// each receipt's `path` made relative to that folder (a print kept elsewhere by its file
    /// name alone) and each receipt as PrintReceipt::forClient says it, so no copy sent out
    /// names the engineer's folders. Pure.
    PrintRun portable() const;

    /// The delivery document of portable(): front matter, a paragraph on where the run was
    /// printed (with the share link when present, even empty, and the recipient when not
    /// empty), a table of every receipt and failure, and the run's JSON ("{}" when it has
    /// none). Every copy of it may leave the machine. Never throws.
    std::string deliveryDocument(const std::optional<std::string>& shareURL, const std::string& sentTo) const;

    bool operator==(const PrintRun&) const = default;
};

} // namespace TessalyCore
