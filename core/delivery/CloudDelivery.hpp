#pragma once

#include "core/print/PrintReceipt.hpp"
#include "core/print/PrintRun.hpp"

#include <string>
#include <vector>

namespace TessalyCore {

/// What the delivery engine needs of the workspace to deliver a run to the cloud; the
/// workspace sync actor implements it. Called on the delivering thread, one call at a time.
class CloudDelivery {
public:
    virtual ~CloudDelivery() = default;

    /// Uploads `prints` (already proven unchanged against their receipts), saves the run's
    /// delivery document in the workspace and returns the share link. Throws the workspace's
    /// own error on failure.
    virtual std::string deliver(const PrintRun& run, const std::vector<PrintReceipt>& prints) = 0;
};

} // namespace TessalyCore
