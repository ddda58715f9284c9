#pragma once

#include "Tessaly/model/AppModel.hpp"
#include "Tessaly/model/testing/ModelHarness.hpp"
#include "core/delivery/DeliveryDestination.hpp"
#include "core/print/SHA256.hpp"
#include "core/testing/PrintFixtures.hpp"
#include "support/files/AtomicFile.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace TessalyModelTest {

/// A model delivering to "<root>/<client>/<artist>/<title>", and runs of one print each, saved
/// in the store as a print would save them.
struct DeliveryHarness : ModelHarness {
    std::filesystem::path root = home / "Deliveries";
    std::filesystem::path place = root / "Halvorne Records" / "Mira Vale" / "Night Drive";
    std::vector<std::string> levels{"Halvorne Records", "Mira Vale", "Night Drive"}; ///< from the root to the place

    TessalyModel::AppModel& start() {
        make();
        model->project.set(TessalyModel::AppModel::Project{"Night Drive", "Mira Vale", "Halvorne Records"});
        model->destinations.set({TessalyCore::DeliveryDestination::folder(root.string(), "{client}/{artist}/{title}")});
        return *model;
    }
    /// A run of `id` whose one print holds `bytes`, proven by its receipt.
    TessalyCore::PrintRun printed(const std::string& id, const std::string& bytes) const {
        const std::filesystem::path prints = scratch.path() / "prints" / id;
        std::filesystem::create_directories(prints);
        TessalyCore::PrintRun run = TessalyCoreTest::sampleRun();
        run.id = id;
        run.directory = prints.string();
        auto& receipt = run.receipts.front();
        receipt.path = (prints / receipt.file).string();
        Support::writeFileAtomically(receipt.path, bytes);
        receipt.sha256 = TessalyCore::SHA256::hexOfFile(receipt.path);
        receipt.bytes = static_cast<std::int64_t>(std::filesystem::file_size(receipt.path));
        TessalyCore::LocalStore(storeRoot).saveRun(run);
        return run;
    }
    /// The records of `runId` the model holds, newest first.
    std::vector<TessalyCore::DeliveryRecord> recordsOf(const std::string& runId) const {
        std::vector<TessalyCore::DeliveryRecord> found;
        for (const auto& record : model->deliveries.get())
            if (record.runId == runId) found.push_back(record);
        return found;
    }
};

} // namespace TessalyModelTest
