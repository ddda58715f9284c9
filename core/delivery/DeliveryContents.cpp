/*
 * Gathers in memory what a delivery brings to a place, then writes it into an open folder. of()
 * picks the receipts, checks that each print is there, renders the receipt documents and the
 * delivery document, and keeps digests under the names the files will have. write() then copies
 * the prints and creates the documents from those texts.
 */
#include "core/delivery/DeliveryContents.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "core/print/SHA256.hpp"

#include <cstring>

namespace TessalyCore {

std::vector<PrintReceipt> DeliveryContents::selected(const PrintRun& run, bool includeFailed) {
    std::vector<PrintReceipt> chosen;
    for (const auto& receipt : run.receipts)
        if (includeFailed || receipt.verdict.pass) chosen.push_back(receipt);
    if (chosen.empty()) throw DeliveryError::nothingPassed();
    return chosen;
}

DeliveryContents DeliveryContents::of(const PrintRun& run, bool includeFailed) {
    const auto receipts = selected(run, includeFailed);
    // Every print where its receipt says, checked before anything is made, so a missing second
    // print never leaves the first one copied.
    for (const auto& receipt : receipts)
        if (std::error_code error; !ProvenCopy::deliveredName(receipt.file) ||
                                   !std::filesystem::exists(std::filesystem::symlink_status(receipt.path, error)))
            throw DeliveryError::missing(receipt.file);
    // Receipt documents as the run's portable copy has them: no local folder named.
    const auto portable = selected(run.portable(), includeFailed);
    DeliveryContents contents;
    contents.prints = receipts;
    // One index pairs both lists, so portable() has to keep the order and the verdicts of the
    // receipts. The name is always there to dereference, because the check above threw for a
    // receipt without one.
    for (std::size_t i = 0; i < receipts.size(); ++i) {
        const std::string name = *ProvenCopy::deliveredName(receipts[i].file);
        contents.digests[name] = receipts[i].sha256;
        // A receipt document that cannot be rendered does not stop the delivery: its print stays
        // in prints and is listed in unrendered.
        try {
            Receipt receipt{name + PlaceJudgement::receiptSuffix, portable[i].receiptDocument()};
            contents.digests[receipt.name] = SHA256::hex(receipt.text);
            contents.receipts.push_back(std::move(receipt));
        } catch (const std::exception&) {
            contents.unrendered.push_back(name);
        }
    }
    contents.document = run.deliveryDocument(std::nullopt, "");
    return contents;
}

std::vector<std::string> DeliveryContents::write(int folder, const std::filesystem::path& shown) const {
    for (const auto& receipt : prints) {
        const std::string name = *ProvenCopy::deliveredName(receipt.file);
        ProvenCopy::copy(receipt, folder, name, shown / name);
    }
    // A receipt document that cannot be written is tolerated like one that did not render. Cutting
    // the suffix off its name gives back the print's name, which is what the caller gets.
    std::vector<std::string> without = unrendered;
    for (const auto& receipt : receipts)
        if (ProvenCopy::writeNew(folder, receipt.name, receipt.text) != 0)
            without.push_back(receipt.name.substr(0, receipt.name.size() - std::strlen(PlaceJudgement::receiptSuffix)));
    // Reached only when no print copy has thrown. Unlike a receipt document, this one is required,
    // so any nonzero error number ends the delivery.
    if (const int error = ProvenCopy::writeNew(folder, PlaceJudgement::documentName, document))
        throw DeliveryError::cannot("write", shown / PlaceJudgement::documentName, error);
    return without;
}

} // namespace TessalyCore
