#include "core/delivery/DeliveryContents.hpp"

#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/PlaceJudgement.hpp"
#include "core/delivery/ProvenCopy.hpp"
#include "core/print/SHA256.hpp"

namespace TessalyCore {

DeliveryContents DeliveryContents::of(const PrintRun& run, const std::vector<PrintReceipt>& receipts,
                                      const std::vector<PrintReceipt>& portable) {
    DeliveryContents contents;
    contents.prints = receipts;
    for (std::size_t i = 0; i < receipts.size(); ++i) {
        const std::string name = *ProvenCopy::deliveredName(receipts[i].file);
        contents.digests[name] = receipts[i].sha256;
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

std::vector<PrintReceipt> DeliveryContents::selected(const PrintRun& run, bool includeFailed) {
    std::vector<PrintReceipt> chosen;
    for (const auto& receipt : run.receipts)
        if (includeFailed || receipt.verdict.pass) chosen.push_back(receipt);
    if (chosen.empty()) throw DeliveryError::nothingPassed();
    return chosen;
}

DeliveryContents DeliveryContents::of(const PrintRun& run, bool includeFailed) {
    const auto receipts = selected(run, includeFailed);
    for (const auto& receipt : receipts)
        if (!ProvenCopy::deliveredName(receipt.file)) throw DeliveryError::missing(receipt.file);
    return of(run, receipts, selected(run.portable(), includeFailed));
}

} // namespace TessalyCore
