#pragma once

#include "core/print/PrintReceipt.hpp"
#include "core/print/PrintRun.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace TessalyCore {

/// What a delivery brings to a place: its prints, their receipt documents and its delivery document.
struct DeliveryContents {
    struct Receipt {
        std::string name, text;
    };
    std::vector<PrintReceipt> prints;
    std::vector<Receipt> receipts;       ///< those that rendered
    std::vector<std::string> unrendered; ///< prints whose receipt document did not render
    std::string document;
    std::map<std::string, std::string> digests; ///< every file but the document, by name

    /// The receipts of `run` to deliver: passed ones, or all with `includeFailed`; nothingPassed
    /// when none is.
    static std::vector<PrintReceipt> selected(const PrintRun& run, bool includeFailed);
    /// What a delivery of the selection of `run` brings. Throws as selected() does, and missing
    /// for a print not where its receipt says.
    static DeliveryContents of(const PrintRun& run, bool includeFailed);

    /// Writes it all as new files into the folder open as `folder` (shown as `shown`), each print
    /// proven as it is read, the delivery document last. Returns the prints without a receipt
    /// document. Throws DeliveryError as ProvenCopy does.
    std::vector<std::string> write(int folder, const std::filesystem::path& shown) const;
};

} // namespace TessalyCore
