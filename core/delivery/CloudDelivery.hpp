#pragma once

#include "core/print/PrintReceipt.hpp"
#include "core/print/PrintRun.hpp"

#include <functional>
#include <string>
#include <vector>

namespace TessalyCore {

/// What the delivery engine needs of the workspace to deliver a run to the cloud; the
/// workspace sync actor implements it. Called on the delivering thread, one call at a time.
class CloudDelivery {
public:
    virtual ~CloudDelivery() = default;

    /// A print's bytes, read once and proven against its receipt (throws DeliveryError).
    using CheckedRead = std::function<std::string(const PrintReceipt&)>;

    /// Uploads `prints` one at a time as the bytes `read` gives, saves the run's delivery document
    /// in the workspace and returns the share link. Throws the workspace's error, or read's.
    virtual std::string deliver(const PrintRun& run, const std::vector<PrintReceipt>& prints,
                                const CheckedRead& read) = 0;
};

} // namespace TessalyCore
