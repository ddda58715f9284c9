#pragma once

#include "core/print/PrintReceipt.hpp"
#include "core/print/PrintRun.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace TessalyCore {

/// What a delivery brings to a place: its prints and their receipt documents, each with the
/// SHA-256 of its bytes, and its delivery document. Any thread.
struct DeliveryContents {
    struct Receipt {
        std::string name, text;
    };
    std::vector<PrintReceipt> prints;
    std::vector<Receipt> receipts;       ///< those that rendered
    std::vector<std::string> unrendered; ///< prints whose receipt document did not render
    std::string document;
    std::map<std::string, std::string> digests; ///< every file but the document, by name

    /// The receipts of `run` selected for delivery (passed ones, or all with `includeFailed`).
    /// Throws DeliveryError::nothingPassed when none is.
    static std::vector<PrintReceipt> selected(const PrintRun& run, bool includeFailed);
    /// What a delivery of the selection of `run` brings. Throws as selected() does, and missing
    /// for a print not where its receipt says.
    static DeliveryContents of(const PrintRun& run, bool includeFailed);

    /// Writes it all as new files into the folder open as `folder` (for the engineer, `shown`):
    /// each print proven as it is read, then the receipt documents, then the delivery document.
    /// Returns the prints without a receipt document (those that did not render or write). Throws
    /// DeliveryError as ProvenCopy does, fileSystem for the delivery document.
    std::vector<std::string> write(int folder, const std::filesystem::path& shown) const;
};

} // namespace TessalyCore
