#pragma once

#include "core/print/PrintReceipt.hpp"
#include "core/print/PrintRun.hpp"

#include <map>
#include <string>
#include <vector>

namespace TessalyCore {

/// What a delivery brings to a place: its prints and their receipt documents, each with the
/// SHA-256 of its bytes, and its delivery document. Pure: any thread.
struct DeliveryContents {
    struct Receipt {
        std::string name, text;
    };
    std::vector<PrintReceipt> prints;
    std::vector<Receipt> receipts;       ///< those that rendered
    std::vector<std::string> unrendered; ///< prints whose receipt document did not render
    std::string document;
    std::map<std::string, std::string> digests; ///< every file but the document, by name

    /// The `receipts` selected of `run`, with `portable` (the same receipts as the run's portable
    /// copy has them) rendering their documents.
    static DeliveryContents of(const PrintRun& run, const std::vector<PrintReceipt>& receipts,
                               const std::vector<PrintReceipt>& portable);
    /// The receipts of `run` selected for delivery (passed ones, or all with `includeFailed`).
    /// Throws DeliveryError::nothingPassed when none is.
    static std::vector<PrintReceipt> selected(const PrintRun& run, bool includeFailed);
    /// of() for the selection of `run`.
    static DeliveryContents of(const PrintRun& run, bool includeFailed);
};

} // namespace TessalyCore
