#pragma once

// A model with scripted state under the windows: the model tests' harness (manual executor,
// queued worker, settings in memory, a scratch store, a fixed clock), and the event loop turned
// so the windows draw what was assigned.

#include "Tessaly/app/testing/ShownToolTip.hpp"
#include "Tessaly/model/testing/ModelHarness.hpp"
#include "core/testing/StemFixtures.hpp"

#include <QCoreApplication>

namespace TessalyTest {

/// Two seconds of silence as mono 48 kHz 24-bit WAV files named `names` in `folder`.
inline void writeStems(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    ZuzaridiZid::WAVFormat format;
    format.sampleRate = 48000;
    format.channels = 1;
    format.bitDepth = 24;
    for (const auto& name : names)
        TessalyCoreTest::writeStem(folder / name, format, 2.0);
}

struct ShellHarness : TessalyModelTest::ModelHarness {
    ShellHarness() { make(); }

    TessalyModel::AppModel& model() { return *ModelHarness::model; }
    std::shared_ptr<TessalyModel::AppModel> sharedModel() { return ModelHarness::model; }

    /// Lets the windows draw what was assigned since the last turn.
    static void draw() { QCoreApplication::processEvents(); }

    /// A connected DAW with an open session.
    void connect(std::vector<std::string> buses = {}) {
        TessalyModel::AppModel::PTSLState state;
        state.isConnected = true;
        state.version = PTSLKit::PTSLVersion{2025, 10, 0};
        state.session = PTSLKit::PTSLClient::SessionFacts{.name = "Nightdrive"};
        state.buses = std::move(buses);
        model().ptsl = state;
        draw();
    }
};

} // namespace TessalyTest
