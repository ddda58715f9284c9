#pragma once

// A model talking to the stand-in DAW over the real network transport, with band stems on disk.

#include "Tessaly/model/testing/ModelFixtures.hpp"
#include "Tessaly/model/testing/ModelHarness.hpp"

#include <memory>

namespace TessalyModelTest {

struct DAWHarness : ModelHarness {
    std::filesystem::path stems = scratch.path() / "stems";
    std::filesystem::path deliveryRoot = scratch.path() / "prints";
    std::unique_ptr<StandInDAW> daw;

    /// Starts the stand-in (with `dawArguments`, e.g. fault switches), writes the stems and makes
    /// the model over `platform` (none: no workspace), whose start-up connects have run when
    /// this returns.
    explicit DAWHarness(std::vector<std::string> dawArguments = {},
                        std::shared_ptr<KeloAPIKit::KeloBackend> platform = nullptr) {
        backend = std::move(platform);
        daw = std::make_unique<StandInDAW>(scratch.path() / "daw", std::move(dawArguments));
        writeBandStems(stems);
        environment = {{"TESSALY_PTSL", "fake"}, {"TESSALY_PTSL_PORT", std::to_string(daw->port())}};
        settings->setText("defaultDeliveryRoot", deliveryRoot.string());
        network = nullptr;
        TessalyModel::AppModel::Seams seams = this->seams();
        seams.networkTransport = nullptr; // the real transport
        model = TessalyModel::AppModel::make(std::move(seams));
        settle();
    }

    /// Scans the stems with the first recipe ("Band") and builds them into the stand-in's session.
    void build() {
        model->scanStems(stems);
        settle();
        model->buildSession();
        settle();
    }

    std::vector<std::string> trackNames() const {
        std::vector<std::string> names;
        for (const auto& track : model->ptsl.get().tracks)
            names.push_back(track.name);
        return names;
    }
};

} // namespace TessalyModelTest
